"""Users of the hosting-service emulator: signing a user up in an account.

Signed-up users carry "activated": false; they can log in all the same. The termination
of a user's account is a server process (emulator_processes).
"""

import re

from emulator import Scalar, ServiceFault, operation

ACCOUNT_TYPE = "ORBETTE"
MD5_TEXT = re.compile(r"^[0-9a-f]{32}$")


@operation("Accounts", "createUserInAccount",
           [("accountKey", "string"), ("firstName", "string"), ("lastName", "string"),
            ("email", "string"), ("password", "string"), ("accountType", "string")], key=None)
def create_user_in_account(call):
    p = call.params
    account = call.emulator.find_account(lambda a: a["key"] == p["accountKey"])
    if account is None:
        raise ServiceFault(f"No account has the key {p['accountKey']!r}")
    if p["accountType"] != ACCOUNT_TYPE:
        raise ServiceFault(f"Unknown account type {p['accountType']!r}")
    if not p["firstName"] or not p["lastName"] or "@" not in p["email"]:
        raise ServiceFault("First name, last name and a valid e-mail address are required")
    if not MD5_TEXT.match(p["password"]):
        raise ServiceFault("password is not an MD5 digest in lower-case hexadecimal")
    if call.emulator.find_user(p["email"]) is not None:
        raise ServiceFault(f"A user with the e-mail address {p['email']} already exists")
    call.state["users"].append({"username": p["email"], "passwordDigest": p["password"],
                                "accounts": [account["id"]], "firstName": p["firstName"],
                                "lastName": p["lastName"], "activated": False})
    return Scalar("boolean", True)
