#!/usr/bin/env python3
"""A face terminal's person database service: HTTP POST /Request with a JSON
body naming the request, a JSON reply with Code (1 = accepted).

usage: fake_terminal.py LOG [--raw FILE] [--lifetime S] [--host IP] [--port N] [--persons JSON] [--photo FILE]
Prints "PORT n" once it listens (on 127.0.0.1 unless --host names another loopback
address; on a free port unless --port names one). --persons {"2": 45, ...} fills those lists with numbered persons, each with
the Base64 of --photo as PersonPhoto; adds, edits and deletes change the lists.
Every request is appended to LOG
as one JSON line {"head": ..., "body": ...}. With --raw the bytes of FILE are
sent as the whole reply to every request."""
import base64
import http.server
import json
import sys
import threading

ARGS = sys.argv[1:]
LOG = ARGS[0]
RAW = open(ARGS[ARGS.index("--raw") + 1], "rb").read() if "--raw" in ARGS else None
LIFETIME = float(ARGS[ARGS.index("--lifetime") + 1]) if "--lifetime" in ARGS else 30.0
HOST = ARGS[ARGS.index("--host") + 1] if "--host" in ARGS else "127.0.0.1"
PORT = int(ARGS[ARGS.index("--port") + 1]) if "--port" in ARGS else 0
PHOTO = (base64.b64encode(open(ARGS[ARGS.index("--photo") + 1], "rb").read()).decode()
         if "--photo" in ARGS else "UEhPVE8=")
LOCK = threading.Lock()


def person(pid, name, **more):
    info = {"PersonId": pid, "PersonName": name, "Sex": 1, "IDCard": "", "Nation": "",
            "Birthday": "1990-01-01", "Phone": "", "Address": "", "SaveTime": "2024-01-01 00:00:00",
            "LimitTime": 0, "StartTime": "", "EndTime": "", "Label": "", "PersonPhoto": PHOTO,
            "PersonExtension": {"PersonCode1": "", "PersonCode2": "", "PersonCode3": "",
                                "PersonReserveName": "", "PersonParam1": 0, "PersonParam2": 0,
                                "PersonParam3": 0, "PersonParam4": 0, "PersonParam5": 0,
                                "PersonData1": "", "PersonData2": "", "PersonData3": "",
                                "PersonData4": "", "PersonData5": ""}}
    info.update(more)
    return info


PERSONS = {
    1: [person("p1", "Ann"), person("p2", "Bob"), person("p3", "Cy \"Q\"")],
}
if "--persons" in ARGS:
    for kind, count in json.loads(ARGS[ARGS.index("--persons") + 1]).items():
        PERSONS[int(kind)] = [person("%s%02d" % ("w" if int(kind) == 2 else "v", i + 1),
                                     "Person %d-%02d" % (int(kind), i + 1), Phone="555-%04d" % (i + 1))
                              for i in range(count)]
ATTENDANCE = [
    {"UserID": "p1", "Name": "Ann", "Time": "2024-05-01 08:00:07"},
    {"UserID": "p2", "Name": "Bob", "Time": "2024-05-01 18:30:05"},
]


def reply_for(request):
    data = request.get("Data", {})
    if request.get("Name") == "hisComListRequest":
        return {"Code": 1, "Data": {"list": ATTENDANCE}}
    action = data.get("Action")
    persons = PERSONS.setdefault(data.get("PersonType"), [])
    if action == "getPersonList":
        size, page = data["PageSize"], data["PageNo"]
        chosen = persons[(page - 1) * size: page * size]
        return {"Code": 1, "Data": {"PersonList": [{"PersonId": p["PersonId"]} for p in chosen]}}
    if action == "getPerson":
        for p in persons:
            if p["PersonId"] == data["PersonId"]:
                info = dict(p)
                if not data.get("GetPhoto"):
                    info.pop("PersonPhoto", None)
                return {"Code": 1, "Data": {"PersonType": data["PersonType"], "PersonInfo": info}}
        return {"Code": 4, "Data": {"Result": 9}}
    # The terminal keeps its own registration time: requests never carry one.
    sent = person("", "")
    sent.update(data.get("PersonInfo", {}))
    if action == "addPerson":
        persons.append(sent)
    elif action == "editPerson":
        persons[:] = [sent if p["PersonId"] == sent["PersonId"] else p for p in persons]
    elif action in ("deletePerson", "deletePersonListPart"):
        gone = ({data.get("PersonId")} if action == "deletePerson" else
                {p.get("PersonId") for p in data.get("PersonInfoList", [])})
        persons[:] = [p for p in persons if p["PersonId"] not in gone]
    else:
        return {"Code": 2}
    return {"Code": 1, "Data": {"Result": 3 if action == "deletePerson" else 0}}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        head = self.requestline + "\r\n" + str(self.headers)
        with open(LOG, "a") as f:
            f.write(json.dumps({"head": head, "body": body}) + "\n")
        if RAW is not None:
            self.wfile.write(RAW)
            self.wfile.flush()
            self.close_connection = True
            return
        try:
            with LOCK:
                answer = json.dumps(reply_for(json.loads(body))).encode()
        except ValueError:
            answer = b"not json"
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(answer)
        self.close_connection = True


server = http.server.ThreadingHTTPServer((HOST, PORT), Handler)
threading.Timer(LIFETIME, server.shutdown).start()
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
