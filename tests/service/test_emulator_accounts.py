"""Self-tests of the emulator's user sign-up and account termination."""

import unittest

from test_emulator import EmulatorTestCase, md5


class AccountOperationsTest(EmulatorTestCase):
    def create(self, key="ACCT-KEY-1001", email="new@example.com", password=md5("pw"),
               account_type="ORBETTE", first="Ann"):
        return self.call("Accounts", "createUserInAccount", [
            ("accountKey", "string", key), ("firstName", "string", first),
            ("lastName", "string", "Lee"), ("email", "string", email),
            ("password", "string", password), ("accountType", "string", account_type)])

    def test_a_signed_up_user_logs_in_and_belongs_to_the_account(self):
        reply = self.create()
        self.assertIsNone(reply.fault, reply.text)
        self.assertEqual(reply.value(), "true")
        self.login("new@example.com", "pw")
        valid = self.call("Accounts", "isUserAccountValid", [
            ("accountKey", "string", "ACCT-KEY-1001"), ("email", "string", "new@example.com"),
            ("passwordHash", "string", md5(md5("pw") + "new@example.com" + "ACCT-KEY-1001"))])
        self.assertEqual(valid.value(), "true")

    def test_a_sign_up_the_service_refuses_faults(self):
        cases = [
            ("unknown key", dict(key="NO-SUCH-KEY"), "No account has the key"),
            ("known e-mail", dict(email="presenter@example.com"), "already exists"),
            ("plain password", dict(password="pw"), "MD5"),
            ("other type", dict(account_type="OTHER"), "account type"),
            ("empty name", dict(first=""), "required"),
        ]
        for name, args, reason in cases:
            with self.subTest(name):
                reply = self.create(**args)
                self.assertIsNotNone(reply.fault, name)
                self.assertIn(reason, reply.faultstring())

    def test_a_termination_runs_through_its_messages_and_removes_the_user(self):
        self.login_and_select()
        token = self.keyed("Accounts", "terminateUserAccount_Async").value()
        process_id, node = token.split(";")
        self.assertTrue(node.startswith("http://127.0.0.1:"))
        messages, done = [], "false"
        while done != "true":
            messages.append(self.call("Halvora", "getProcessMessage",
                                      [("procGuid", "string", process_id)]).value())
            done = self.call("Halvora", "isProcessComplete",
                             [("procGuid", "string", process_id)]).value()
        self.assertEqual(messages, ["Terminating account:0;Removing projects:0",
                                    "Terminating account:50;Removing projects:100",
                                    "Terminating account:100;Closing account:100"])
        result = self.keyed("Accounts", "terminateUserAccount_Result",
                            [("procGuid", "string", process_id)])
        self.assertEqual(result.value(), "true")
        state = self.control("POST", "state", {})["state"]
        self.assertNotIn("presenter@example.com", [u["username"] for u in state["users"]])

    def test_a_result_asked_for_too_early_or_an_unknown_process_faults(self):
        self.login_and_select()
        process_id = self.keyed("Accounts", "terminateUserAccount_Async").value().split(";")[0]
        early = self.keyed("Accounts", "terminateUserAccount_Result",
                           [("procGuid", "string", process_id)])
        self.assertIn("not finished", early.faultstring())
        unknown = self.call("Halvora", "isProcessComplete", [("procGuid", "string", "nope")])
        self.assertIn("No process", unknown.faultstring())


if __name__ == "__main__":
    unittest.main()
