"""Users of the hosting-service emulator: signing a user up in an account, and the
termination of a user's account, which the service runs as a process that the client
polls through a token ("<process id>;<base URL of the server that runs it>").

State keys added here:
  "termination": how terminations run: "messages", the process message of each poll
      (each isProcessComplete moves to the next; complete after the last), and
      "result", what terminateUserAccount_Result answers (true removes the user).
  "processes": the terminations started, by process id (kept by the emulator).

Signed-up users carry "activated": false; they can log in all the same. The process
operations are registered here only when no other module of the emulator serves them.
"""

import re
import uuid

import emulator as emu
from emulator import Scalar, ServiceFault, operation

emu.DEFAULT_STATE["termination"] = {
    "messages": ["Terminating account:0;Removing projects:0",
                 "Terminating account:50;Removing projects:100",
                 "Terminating account:100;Closing account:100"],
    "result": True,
}
emu.DEFAULT_STATE["processes"] = {}
emu.STATE_KEYS = frozenset(emu.DEFAULT_STATE)

ACCOUNT_TYPE = "ORBETTE"


def process_operation(service, name, params=(), **kw):
    """Registers a process operation unless a fuller process emulation already has."""
    if (service, name) in emu.OPERATIONS:
        return lambda handler: handler
    return operation(service, name, params, **kw)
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


@process_operation("Accounts", "terminateUserAccount_Async", needs_account=True)
def terminate_user_account_async(call):
    process_id = uuid.uuid4().hex
    call.state["processes"][process_id] = {"username": call.session.username,
                                           "account": call.session.account_id, "polls": 0}
    return Scalar("string", f"{process_id};{call.base_url}")


def process_of(call):
    process = call.state["processes"].get(call.params["procGuid"])
    if process is None:
        raise ServiceFault(f"No process {call.params['procGuid']!r}")
    return process


def is_complete(call, process):
    return process["polls"] >= len(call.state["termination"]["messages"])


@process_operation("Halvora", "isProcessComplete", [("procGuid", "string")], key=None)
def is_process_complete(call):
    process = process_of(call)
    process["polls"] += 1
    return Scalar("boolean", is_complete(call, process))


@process_operation("Halvora", "getProcessMessage", [("procGuid", "string")], key=None)
def get_process_message(call):
    process = process_of(call)
    messages = call.state["termination"]["messages"]
    return Scalar("string", messages[min(process["polls"], len(messages) - 1)] if messages else "")


@process_operation("Accounts", "terminateUserAccount_Result", [("procGuid", "string")])
def terminate_user_account_result(call):
    process = process_of(call)
    if not is_complete(call, process):
        raise ServiceFault("The process has not finished")
    result = bool(call.state["termination"]["result"])
    if result:
        call.state["users"] = [u for u in call.state["users"]
                               if u["username"] != process["username"]]
    return Scalar("boolean", result)
