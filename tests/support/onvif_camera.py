#!/usr/bin/env python3
"""Fake ONVIF camera for the Camlink tests: SOAP 1.2 over HTTP/1.1 with python's http.server.

    onvif_camera.py --host 127.0.0.2 --data DIR --log FILE [--control FILE] [--user U --password P]

Listens on host (port 0: any free port) and prints the port on the first line of stdout. Every
request is checked (exact header lines in order, Content-Length, the action against the body's
element, the WS-Security PasswordDigest recomputed with hashlib/base64) and logged as one JSON
line: {"path", "action", "op", "body", "error"}; a request that fails a check gets a 400.

The control file (JSON, read at every request) shapes the replies:
    mode   "ok" (default), "status500", "html" (a text/html 200), "silence" (no reply, the
           connection held until the client leaves), "huge" (Content-Length of 2 MiB, then
           nothing), "short" (a body shorter than its Content-Length)
    size   pad the reply body to this many bytes (an extra element in the SOAP body)
    split  send the reply in pieces of this many bytes
    pause_ms  the pause after each piece (2)
    ptz    false: the capabilities have no PTZ service
"""

import argparse
import base64
import hashlib
import json
import os
import re
import socketserver
import sys
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

ENVELOPE = ('<?xml version="1.0" encoding="UTF-8"?>\n<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl">'
            '<s:Body>{}</s:Body></s:Envelope>')

CONFIGURATIONS = ('<tptz:GetConfigurationsResponse><tptz:PTZConfiguration token="PTZToken">'
                  '<tt:Name>PTZ</tt:Name><tt:UseCount>2</tt:UseCount><tt:NodeToken>PTZNODETOKEN</tt:NodeToken>'
                  '<tt:PanTiltLimits><tt:Range><tt:URI>x</tt:URI>'
                  '<tt:XRange><tt:Min>-180</tt:Min><tt:Max>180</tt:Max></tt:XRange>'
                  '<tt:YRange><tt:Min>-90</tt:Min><tt:Max>45</tt:Max></tt:YRange></tt:Range></tt:PanTiltLimits>'
                  '<tt:ZoomLimits><tt:Range><tt:URI>x</tt:URI>'
                  '<tt:XRange><tt:Min>0</tt:Min><tt:Max>30</tt:Max></tt:XRange></tt:Range></tt:ZoomLimits>'
                  '</tptz:PTZConfiguration></tptz:GetConfigurationsResponse>')

HEADER_ORDER = ["Host", "User-Agent", "Content-Type", "Content-Length", "Connection"]


def check_security(body, user, password):
    """The UsernameToken's digest recomputed from its nonce, creation time and the password."""
    fields = {}
    for name in ("Username", "Password", "Nonce"):
        m = re.search(r"<wsse:%s[^>]*>([^<]*)</wsse:%s>" % (name, name), body)
        if not m:
            return "no wsse:" + name
        fields[name] = m.group(1)
    m = re.search(r"<wsu:Created>([^<]*)</wsu:Created>", body)
    if not m:
        return "no wsu:Created"
    created = m.group(1)
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", created):
        return "bad Created " + created
    if 'Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest"' \
            not in body:
        return "no PasswordDigest type"
    nonce = base64.b64decode(fields["Nonce"])
    if len(fields["Nonce"]) != 28 or not re.fullmatch(rb"[0-9a-f]{20}", nonce):
        return "bad nonce " + fields["Nonce"]
    expected = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    if fields["Username"] != user:
        return "bad user"
    if fields["Password"] != expected:
        return "bad digest"
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeOnvif/1.0"

    def log_message(self, *args):
        pass

    def control(self):
        path = self.server.options.control
        if path and os.path.exists(path):
            with open(path) as f:
                return json.load(f)
        return {}

    def do_POST(self):
        opts = self.server.options
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        ctype = self.headers.get("Content-Type", "")
        m = re.fullmatch(r'application/soap\+xml; charset=utf-8; action="([^"]*)"', ctype)
        action = m.group(1) if m else ""
        m = re.search(r"<s:Body>\s*<([A-Za-z0-9_:]+)", body)
        element = m.group(1) if m else ""
        op = element.split(":")[-1]
        error = None
        names = list(self.headers.keys())
        if names != HEADER_ORDER:
            error = "headers " + ",".join(names)
        elif self.headers["Host"] != "%s:%d" % (opts.host, self.server.server_port):
            error = "host " + self.headers["Host"]
        elif self.headers["User-Agent"] != "pqne/1.0" or self.headers["Connection"] != "close":
            error = "user agent or connection"
        elif length != len(body.encode()):
            error = "content length"
        elif not action:
            error = "content type " + ctype
        else:
            expected_op = action.rsplit("/", 1)[-1]
            if op not in (expected_op, "Move" if expected_op == "SetImagingSettings" else expected_op):
                if not (expected_op == "SetImagingSettings" and op == ""):
                    error = "action %s for %s" % (action, op)
            if not error:
                error = check_security(body, opts.user, opts.password)
        with open(opts.log, "a") as f:
            f.write(json.dumps({"path": self.path, "action": action, "op": op, "body": body,
                                "error": error}) + "\n")
        if error:
            self.reply(400, "text/plain", error.encode(), {})
            return
        control = self.control()
        self.reply(200, "application/soap+xml; charset=utf-8", self.answer(action, body, control), control)

    def answer(self, action, body, control):
        op = action.rsplit("/", 1)[-1]
        data = self.server.options.data
        here = "%s:%d" % (self.server.options.host, self.server.server_port)
        files = {"GetDeviceInformation": "device_information.xml", "GetCapabilities": "capabilities.xml",
                 "GetProfiles": "profiles.xml", "GetConfigurationOptions": "ptz_configuration_options.xml"}
        if op in files:
            with open(os.path.join(data, files[op])) as f:
                text = f.read().replace("192.0.2.11:81", here)
            if op == "GetCapabilities" and control.get("ptz") is False:
                text = re.sub(r"<tt:PTZ>.*?</tt:PTZ>", "", text)
        elif op == "GetStreamUri":
            m = re.search(r"<trt:ProfileToken>([^<]*)</trt:ProfileToken>", body)
            token = m.group(1) if m else ""
            text = ENVELOPE.format('<trt:GetStreamUriResponse xmlns:trt="http://www.onvif.org/ver10/media/wsdl">'
                                   "<trt:MediaUri><tt:Uri>rtsp://%s/stream/%s</tt:Uri></trt:MediaUri>"
                                   "</trt:GetStreamUriResponse>" % (here, token))
        elif op == "GetConfigurations":
            text = ENVELOPE.format(CONFIGURATIONS)
        else:
            text = ENVELOPE.format("<tt:%sResponse/>" % op)
        size = control.get("size", 0)
        if size:
            close = text.rindex("</")
            close = text.rindex("</", 0, close)  # before </...Body>
            pad = "<tt:Padding>%s</tt:Padding>"
            fill = size - len(text.encode()) - len(pad % "")
            text = text[:close] + pad % ("p" * max(fill, 0)) + text[close:]
        return text.encode()

    def reply(self, status, ctype, payload, control):
        mode = control.get("mode", "ok")
        if mode == "silence":
            self.server.silent.append(self.connection)
            time.sleep(float(control.get("hold", 10)))
            self.close_connection = True
            return
        if mode == "status500":
            status = 500
        if mode == "html":
            ctype = "text/html"
        announced = len(payload)
        if mode == "huge":
            announced = 2 * 1024 * 1024
            payload = payload[:100]
        if mode == "short":
            announced = len(payload) + 10
        head = ("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                % (status, "OK" if status == 200 else "Error", ctype, announced)).encode()
        data = head + payload
        split = int(control.get("split", 0))
        if split:
            pause = float(control.get("pause_ms", 2)) / 1000.0
            for i in range(0, len(data), split):
                try:
                    self.wfile.write(data[i:i + split])
                    self.wfile.flush()
                except OSError:
                    break  # the client gave up
                time.sleep(pause)
        else:
            self.wfile.write(data)
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.2")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--data", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--control")
    p.add_argument("--user", default="admin")
    p.add_argument("--password", default="qorvt")
    opts = p.parse_args()
    server = Server((opts.host, opts.port), Handler)
    server.options = opts
    server.silent = []
    print(server.server_port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
