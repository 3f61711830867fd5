"""Self-tests of the emulator's user sign-up."""

import unittest

from test_emulator import EmulatorTestCase, md5


class AccountOperationsTest(EmulatorTestCase):
    def create(self, key="6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01", email="new@example.com", password=md5("pw"),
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
            ("accountKey", "string", "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01"), ("email", "string", "new@example.com"),
            ("passwordHash", "string", md5(md5("pw") + "new@example.com" + "6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01"))])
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


if __name__ == "__main__":
    unittest.main()
