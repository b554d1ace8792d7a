#!/usr/bin/env python3
"""A small OAuth2 authorization server of the tests, on 127.0.0.1.

    oauth-server.py PORT_FILE [CERT KEY TLS_PORT_FILE]

Writes its port to PORT_FILE once it listens (with CERT and KEY, the same
endpoints also over TLS, that port in TLS_PORT_FILE), then serves until
killed:

  GET  /authorize   checks client_id, redirect_uri (loopback), S256, and
                    redirects (302) to redirect_uri with code and state.
                    Client "glp-test-wrong-state" gets a changed state back,
                    client "glp-test-wrong-port" a redirect to another port.
  POST /token       authorization_code (checks code, client_id,
                    redirect_uri and the PKCE verifier) and refresh_token;
                    issues access and refresh tokens; {"error":
                    "invalid_grant"} with 400 for anything it does not know.
  POST /introspect  Dovecot's check of a token (form field "token"): 200
                    with {"active": true, "username": ...}, or 200 with
                    {"active": false} for a token it does not know or that
                    expired (an error status would be a temporary failure).
  GET  /test/issue?user=U          tokens without the browser, as JSON
  GET  /test/expire?token=T        the access token T expires now
  GET  /test/revoke?user=U         every refresh token of U is revoked
  GET  /test/spoil-next            the next access token issued is born dead

Tokens live in memory only. Several connections are served at once, as
Dovecot keeps its HTTP/1.1 connections open.
"""
import base64
import hashlib
import http.server
import json
import os
import secrets
import socketserver
import ssl
import sys
import threading
import urllib.parse

CLIENT_IDS = {"glp-test-client", "glp-test-wrong-state", "glp-test-wrong-port"}
# Largest request body read: a form of a few tokens.
MAX_BODY = 64 * 1024

lock = threading.Lock()
codes = {}  # code -> (client_id, redirect_uri, challenge, user)
access_tokens = {}  # token -> {"user": U, "active": bool}
refresh_tokens = {}  # token -> {"user": U, "client_id": C, "active": bool}
# Set by /test/spoil-next: the next access token is inactive from the start.
spoil_next = False
# The user whose mailbox an authorization opens (the browser "signs in" as it).
default_user = "glptest"


def new_access_token(user):
    global spoil_next
    access = "at-" + secrets.token_urlsafe(24)
    access_tokens[access] = {"user": user, "active": not spoil_next}
    spoil_next = False
    return access


def issue(user, client_id):
    access = new_access_token(user)
    refresh = "rt-" + secrets.token_urlsafe(24)
    refresh_tokens[refresh] = {"user": user, "client_id": client_id, "active": True}
    return {"access_token": access, "token_type": "Bearer", "expires_in": 3600,
            "refresh_token": refresh, "scope": "pop"}


def is_loopback_redirect(uri):
    parts = urllib.parse.urlsplit(uri)
    return parts.scheme == "http" and parts.hostname == "127.0.0.1" and parts.port


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("oauth-server: " + (fmt % args) + "\n")

    def reply(self, status, body, headers=()):
        data = json.dumps(body).encode() if body is not None else b""
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def form(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            return {}
        text = self.rfile.read(length).decode("utf-8", "replace")
        return {k: v[0] for k, v in urllib.parse.parse_qs(text, keep_blank_values=True).items()}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        with lock:
            if url.path == "/authorize":
                return self.authorize(query)
            if url.path == "/test/issue":
                return self.reply(200, issue(query.get("user", default_user), "glp-test-client"))
            if url.path == "/test/expire":
                if query.get("token") in access_tokens:
                    access_tokens[query["token"]]["active"] = False
                return self.reply(200, {})
            if url.path == "/test/spoil-next":
                global spoil_next
                spoil_next = True
                return self.reply(200, {})
            if url.path == "/test/revoke":
                for entry in refresh_tokens.values():
                    if entry["user"] == query.get("user", default_user):
                        entry["active"] = False
                return self.reply(200, {})
        self.reply(404, {"error": "not_found"})

    def authorize(self, query):
        client_id = query.get("client_id", "")
        redirect_uri = query.get("redirect_uri", "")
        if (query.get("response_type") != "code" or client_id not in CLIENT_IDS
                or not is_loopback_redirect(redirect_uri)
                or query.get("code_challenge_method") != "S256"
                or not query.get("code_challenge") or not query.get("state")):
            return self.reply(400, {"error": "invalid_request"})
        code = secrets.token_urlsafe(16)
        codes[code] = (client_id, redirect_uri, query["code_challenge"], default_user)
        state = query["state"]
        target = redirect_uri
        if client_id == "glp-test-wrong-state":
            state = "not-" + state
        if client_id == "glp-test-wrong-port":
            parts = urllib.parse.urlsplit(redirect_uri)
            target = "http://127.0.0.1:%d/" % (1 if parts.port != 1 else 2)
        location = target + "?" + urllib.parse.urlencode({"code": code, "state": state})
        self.reply(302, None, [("Location", location)])

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        form = self.form()
        with lock:
            if url.path == "/token":
                return self.token(form)
            if url.path == "/introspect":
                entry = access_tokens.get(form.get("token", ""))
                if entry and entry["active"]:
                    return self.reply(200, {"active": True, "username": entry["user"]})
                return self.reply(200, {"active": False})
        self.reply(404, {"error": "not_found"})

    def token(self, form):
        grant = form.get("grant_type")
        if grant == "authorization_code":
            entry = codes.pop(form.get("code", ""), None)
            if entry is None:
                return self.reply(400, {"error": "invalid_grant"})
            client_id, redirect_uri, challenge, user = entry
            verifier = form.get("code_verifier", "").encode()
            computed = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=")
            if (form.get("client_id") != client_id or form.get("redirect_uri") != redirect_uri
                    or computed.decode() != challenge):
                return self.reply(400, {"error": "invalid_grant"})
            return self.reply(200, issue(user, client_id))
        if grant == "refresh_token":
            entry = refresh_tokens.get(form.get("refresh_token", ""))
            if not entry or not entry["active"] or entry["client_id"] != form.get("client_id"):
                return self.reply(400, {"error": "invalid_grant"})
            access = new_access_token(entry["user"])
            return self.reply(200, {"access_token": access, "token_type": "Bearer",
                                    "expires_in": 3600})
        self.reply(400, {"error": "unsupported_grant_type"})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def write_port(path, server):
    with open(path + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) == 5:
        tls_server = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        tls_server.socket = context.wrap_socket(tls_server.socket, server_side=True)
        write_port(sys.argv[4], tls_server)
        threading.Thread(target=tls_server.serve_forever, daemon=True).start()
    server = Server(("127.0.0.1", 0), Handler)
    write_port(sys.argv[1], server)
    server.serve_forever()


if __name__ == "__main__":
    main()
