#!/usr/bin/env python3
"""glp --auth oauth2 against the private Dovecot and the tests' authorization
server, with a real keyring (run through with-dovecot-env.sh and
with-keyring.sh). The test plays the browser: it requests the address glp
prints and follows the redirect to glp's listener.

    oauth-glp.py GLP
"""
import json
import os
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

GLP = sys.argv[1]
ENV = os.environ
if not ENV.get("GLP_OAUTH_URL"):
    print("oauth-glp: no Dovecot settings in the environment (run through the fixture)")
    sys.exit(77)
URL = ENV["GLP_OAUTH_URL"]
HOST, PORT, USER = ENV["GLP_DOVECOT_HOST"], ENV["GLP_DOVECOT_PORT"], ENV["GLP_DOVECOT_USER"]
COUNT = ENV["GLP_DOVECOT_MESSAGE_COUNT"]
failures = []


def check(condition, what, detail=""):
    if not condition:
        failures.append(what)
        print("FAIL: " + what + ("\n" + detail if detail else ""), file=sys.stderr)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def get(url, follow=True):
    opener = urllib.request.build_opener() if follow else urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(url, timeout=10) as answer:
            return answer.status, answer.headers, answer.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode()


def glp(*extra, client="glp-test-client", timeout="20", env=None):
    args = [GLP, "-v", "--host", HOST, "--port", PORT, "--security", "none", "--user", USER,
            "--auth", "oauth2", "--oauth2-provider", "other",
            "--oauth2-authorize-url", URL + "/authorize", "--oauth2-token-url", URL + "/token",
            "--oauth2-client-id", client, "--timeout", timeout] + list(extra) + ["status"]
    return subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)


def authorization_url(process):
    """Reads glp's standard error up to the printed address; ends the test
    when glp printed none."""
    seen = []
    for line in process.stderr:
        seen.append(line)
        if line.startswith(URL + "/authorize?"):
            return line.strip(), seen
    process.kill()
    print("FAIL: glp printed no authorization address\n" + "".join(seen), file=sys.stderr)
    sys.exit(1)


def finish(process, stdin_text=None):
    out, err = process.communicate(stdin_text, timeout=60)
    return process.returncode, out, err


def keyring_token():
    result = subprocess.run(["secret-tool", "lookup", "app", "glimmerpost-oauth2", "host", HOST,
                             "port", PORT, "user", USER], capture_output=True, text=True)
    return result.stdout.strip()


def no_secret_in(text, what):
    check("at-" not in text and "rt-" not in text, what + ": a token reached the output", text)


# 1. The whole flow: glp prints the address, the "browser" follows it to
#    glp's listener, glp exchanges the code and checks the mailbox.
p = glp()
address, seen = authorization_url(p)
status, headers, _ = get(address, follow=False)
check(status == 302, "the authorization server did not redirect")
status, _, page = get(headers["Location"])
check(status == 200 and "You can close this tab" in page, "glp's listener did not answer", page)
code, out, err = finish(p)
check(code == 0 and out.startswith(COUNT + " messages"), "flow: glp status failed", out + err)
no_secret_in(out + err + "".join(seen), "flow")
stored = keyring_token()
check(stored.startswith("rt-"), "flow: the refresh token is not in the keyring")
home_files = subprocess.run(["grep", "-rl", stored or "no-token", ENV["HOME"]],
                            capture_output=True, text=True).stdout
check(not home_files.strip(), "the refresh token was written to a file", home_files)

# 2. A new run takes the refresh token from the keyring: no browser at all.
code, out, err = finish(glp(), "")
check(code == 0 and "OAuth2 refresh token from the keyring." in err,
      "restart: no sign-in with the kept refresh token", out + err)

# 2b. The token endpoint over TLS gets POP3S's certificate checks: the test
#     CA from SSL_CERT_FILE (as the fixture sets it) or from --ca-file, and
#     nothing else; a refused certificate is no refused grant (the kept
#     refresh token stays).
tls_token = ["--oauth2-token-url", ENV["GLP_OAUTH_TLS_URL"] + "/token"]
code, out, err = finish(glp(*tls_token), "")
check(code == 0, "TLS: refresh with the CA of SSL_CERT_FILE failed", out + err)
system_ca = dict(ENV, SSL_CERT_FILE="/nonexistent/ca.pem")
code, out, err = finish(glp(*tls_token, env=system_ca), "")
check(code == 1 and "Token-Server fehlgeschlagen" in err and keyring_token().startswith("rt-"),
      "TLS: an unknown certificate was accepted or the token dropped", out + err)
code, out, err = finish(glp(*tls_token, "--ca-file", ENV["GLP_DOVECOT_CA_FILE"], env=system_ca), "")
check(code == 0, "TLS: --ca-file not used for the token endpoint", out + err)

# 3. A refused access token is refreshed once and the command retried.
get(URL + "/test/spoil-next")
code, out, err = finish(glp(), "")
check(code == 0 and "refreshing it once" in err, "refused token: not refreshed and retried",
      out + err)
no_secret_in(out + err, "refresh")

# 4. A refused refresh token: a clear message, exit 1, and the token is gone.
get(URL + "/test/revoke?user=" + USER)
code, out, err = finish(glp(), "")
check(code == 1 and "lehnt die gespeicherte Anmeldung ab" in err,
      "revoked: no clear failure", out + err)
check(keyring_token() == "", "revoked: the refresh token is still kept")

# 5. No browser: the redirect address pasted on standard input.
p = glp()
address, seen = authorization_url(p)
status, headers, _ = get(address, follow=False)
code, out, err = finish(p, headers["Location"] + "\n")
check(code == 0 and out.startswith(COUNT + " messages"), "pasted redirect refused", out + err)

# 6. Refusals: a redirect with another state (answered with an error page
#    and passed over: the matching redirect after it still signs in), a
#    redirect to another port (glp waits in vain until --timeout), and a
#    pasted address of another port. Without a kept refresh token, so that
#    each run asks the browser.
subprocess.run(["secret-tool", "clear", "app", "glimmerpost-oauth2", "host", HOST, "port", PORT,
                "user", USER], check=True)
p = glp(client="glp-test-wrong-state")
address, _ = authorization_url(p)
status, headers, _ = get(address, follow=False)
wrong = headers["Location"]
status, _, page = get(wrong)
check(status == 400, "wrong state accepted", page)
parts = urllib.parse.urlsplit(wrong)
query = dict(urllib.parse.parse_qsl(parts.query))
query["state"] = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(address).query))["state"]
status, _, page = get(urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(query))))
code, out, err = finish(p)
check(status == 200 and code == 0 and out.startswith(COUNT + " messages"),
      "the matching redirect after a wrong state was not taken", out + err)
subprocess.run(["secret-tool", "clear", "app", "glimmerpost-oauth2", "host", HOST, "port", PORT,
                "user", USER], check=True)

p = glp(client="glp-test-wrong-port", timeout="3")
address, _ = authorization_url(p)
get(address, follow=False)
code, out, err = finish(p)
check(code == 1 and "Zeitüberschreitung" in err, "redirect to another port: no timeout", out + err)

p = glp()
address, _ = authorization_url(p)
status, headers, _ = get(address, follow=False)
wrong = headers["Location"].replace("127.0.0.1:", "127.0.0.1:1", 1)
code, out, err = finish(p, wrong + "\n")
check(code == 1 and "nicht die Weiterleitung" in err, "pasted address of another port accepted",
      out + err)

# 7. Plain http:// is for loopback endpoints only: refused before anything is sent.
code, out, err = finish(subprocess.Popen(
    [GLP, "--host", HOST, "--port", PORT, "--user", USER, "--auth", "oauth2",
     "--oauth2-provider", "other", "--oauth2-client-id", "x",
     "--oauth2-authorize-url", URL + "/authorize",
     "--oauth2-token-url", "http://192.0.2.1/token", "status"],
    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True), "")
check(code == 1 and "https://" in err and "authorize?" not in err,
      "http:// to another host accepted", out + err)

# 8. An access token from an external helper (run with /bin/sh -c).
helper = ("python3 -c \"import json,urllib.request;print(json.load(urllib.request.urlopen('%s"
          "/test/issue?user=%s'))['access_token'])\"" % (URL, USER))
code, out, err = finish(glp("--oauth2-token-command", helper), "")
check(code == 0 and out.startswith(COUNT + " messages"), "token command", out + err)
no_secret_in(out + err, "token command")

if failures:
    sys.exit(1)
print("oauth-glp: ok")
