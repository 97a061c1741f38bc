#!/usr/bin/env python3
"""A face terminal's person database service: HTTP POST /Request with a JSON
body naming the request, a JSON reply with Code (1 = accepted).

usage: fake_terminal.py LOG [--raw FILE] [--lifetime S]
Prints "PORT n" once it listens on 127.0.0.1. Every request is appended to LOG
as one JSON line {"head": ..., "body": ...}. With --raw the bytes of FILE are
sent as the whole reply to every request."""
import http.server
import json
import sys
import threading

ARGS = sys.argv[1:]
LOG = ARGS[0]
RAW = open(ARGS[ARGS.index("--raw") + 1], "rb").read() if "--raw" in ARGS else None
LIFETIME = float(ARGS[ARGS.index("--lifetime") + 1]) if "--lifetime" in ARGS else 30.0

PERSONS = {
    1: [("p1", "Ann"), ("p2", "Bob"), ("p3", "Cy \"Q\"")],
}
ATTENDANCE = [
    {"UserID": "p1", "Name": "Ann", "Time": "2024-05-01 08:00:07"},
    {"UserID": "p2", "Name": "Bob", "Time": "2024-05-01 18:30:05"},
]


def reply_for(request):
    data = request.get("Data", {})
    if request.get("Name") == "hisComListRequest":
        return {"Code": 1, "Data": {"list": ATTENDANCE}}
    action = data.get("Action")
    persons = PERSONS.get(data.get("PersonType"), [])
    if action == "getPersonList":
        size, page = data["PageSize"], data["PageNo"]
        chosen = persons[(page - 1) * size: page * size]
        return {"Code": 1, "Data": {"PersonList": [{"PersonId": p} for p, _ in chosen]}}
    if action == "getPerson":
        for pid, name in persons:
            if pid == data["PersonId"]:
                info = {"PersonId": pid, "PersonName": name, "Sex": 1, "IDCard": "", "Nation": "",
                        "Birthday": "1990-01-01", "Phone": "", "Address": "", "SaveTime": "2024-01-01 00:00:00",
                        "LimitTime": 0, "StartTime": "", "EndTime": "", "Label": "",
                        "PersonExtension": {"PersonCode1": "", "PersonCode2": "", "PersonCode3": "",
                                            "PersonReserveName": "", "PersonParam1": 0, "PersonParam2": 0,
                                            "PersonParam3": 0, "PersonParam4": 0, "PersonParam5": 0,
                                            "PersonData1": "", "PersonData2": "", "PersonData3": "",
                                            "PersonData4": "", "PersonData5": ""}}
                if data.get("GetPhoto"):
                    info["PersonPhoto"] = "UEhPVE8="
                return {"Code": 1, "Data": {"PersonType": data["PersonType"], "PersonInfo": info}}
        return {"Code": 4, "Data": {"Result": 9}}
    if action in ("addPerson", "editPerson", "deletePerson", "deletePersonListPart"):
        return {"Code": 1, "Data": {"Result": 3 if action == "deletePerson" else 0}}
    return {"Code": 2}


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
            answer = json.dumps(reply_for(json.loads(body))).encode()
        except ValueError:
            answer = b"not json"
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(answer)
        self.close_connection = True


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Timer(LIFETIME, server.shutdown).start()
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
