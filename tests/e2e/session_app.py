"""A small web application with cookie sessions, standing in for the operator's CRM: its login page
logs itself in a moment after it opened (in place of the operator), and its sessions end after a
given number of ID pages, after which every ID page is sent to the login page.

    app = SessionApp(testcase, budgets=[2, None])

`budgets` holds how many ID pages each login's session serves, in login order; the last one
serves every later login too; None is a session that does not end. `self_logins` bounds how
many times the login page logs itself in (None: always); after that it waits, as for an operator
who is not there. `login_delay_ms` is how long the login page waits before it logs itself in.
`http_only` marks the session cookie HttpOnly, out of the page scripts' reach. `login_path` and `card_path`
are where the login page and the ID pages are; an ID page asked for at `moved_path` is sent on to
`card_path`, as applications do when they move pages. With `login_query` ("do=login") the
login page is `login_path` with that query, and `card_path` may be the same script, as in
applications that route every page through one; on a path of its own the login page is served
whatever its query. `redirect_query` is the query the expired ID pages' redirect to the login page
carries before its "next=" (by default `login_query`). An ID page's "Сохранить" button sends the
card to `/save`, which the session must still serve; `saved` lists the cards saved.
`on_login_page`, when given, is called each time the login page is asked for, before it is
served.
"""

import html
import http.server
import threading
import urllib.parse

LOGIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Вход</title></head>
<body>
<h1>Вход в систему</h1>
<div id="state">{state}</div>
<script>
if (!document.getElementById('logout')) {{
  setTimeout(function () {{
    fetch('/signin', {{method: 'POST'}}).then(function (reply) {{
      if (reply.ok) document.getElementById('state').innerHTML = '<a id="logout" href="#">Выход</a>';
    }});
  }}, {delay});
}}
</script>
</body></html>"""

CARD_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Карточка</title></head>
<body>
<h1 id="title">Карточка</h1>
<p id="id">{id}</p>
<p id="session">{session}</p>
<form action="/save" method="get"><input type="hidden" name="id" value="{id}">
<button id="save" type="submit">Сохранить</button></form>
</body></html>"""

SAVED_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Сохранено</title></head>
<body><p id="done">ok</p><p id="saved">{id}</p></body></html>"""


class SessionApp:
    def __init__(self, testcase, budgets=(None,), login_path="/login", card_path="/card",
                 moved_path=None, self_logins=None, http_only=False, login_delay_ms=300,
                 on_login_page=None, login_query="", redirect_query=None):
        self.budgets = list(budgets)
        self.login_delay_ms = login_delay_ms
        self.self_logins, self.http_only = self_logins, http_only
        self.login_path, self.card_path, self.moved_path = login_path, card_path, moved_path
        self.on_login_page = on_login_page
        self.login_query = login_query
        self.redirect_query = login_query if redirect_query is None else redirect_query
        self.lock = threading.Lock()
        self.left = {}  # session number -> ID pages it still serves (None: no end)
        self.logins = 0
        self.served = []  # (ID, session number) of every ID page served
        self.saved = []  # (ID, session number) of every card saved
        app = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def session(self):
                for part in (self.headers.get("Cookie") or "").split(";"):
                    name, _, value = part.strip().partition("=")
                    if name == "sid" and value.isdigit() and int(value) in app.left:
                        return int(value)
                return None

            def reply(self, status, body=b"", headers=()):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def page(self, text):
                self.reply(200, text.encode("utf-8"), [("Content-Type", "text/html; charset=utf-8")])

            def do_POST(self):
                if self.path != "/signin":
                    return self.reply(404)
                with app.lock:
                    if app.self_logins is not None and app.logins >= app.self_logins:
                        return self.reply(403)
                    app.logins += 1
                    number = app.logins
                    app.left[number] = app.budgets[min(number, len(app.budgets)) - 1]
                cookie = f"sid={number}; Path=/" + ("; HttpOnly" if app.http_only else "")
                self.reply(204, headers=[("Set-Cookie", cookie)])

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query)
                wanted = urllib.parse.parse_qsl(app.login_query)
                own_path = app.login_path != app.card_path
                if url.path == app.login_path and (own_path or all(value in query.get(key, [])
                                                                   for key, value in wanted)):
                    if app.on_login_page:
                        app.on_login_page()
                    logged_in = self.session() is not None
                    state = ('<a id="logout" href="#">Выход</a>' if logged_in
                             else "Вход выполняется…")
                    return self.page(LOGIN_PAGE.format(state=state, delay=app.login_delay_ms))
                if app.moved_path and url.path == app.moved_path:
                    return self.reply(302, headers=[("Location", app.card_path + "?" + url.query)])
                saving = url.path == "/save"
                if url.path != app.card_path and not saving:
                    return self.reply(404)
                with app.lock:
                    number = self.session()
                    left = app.left.get(number, 0)
                    card_id = query.get("id", [""])[0]
                    # A save takes nothing from the session's pages, but needs it alive.
                    if number is not None and saving and (left is None or left > 0):
                        app.saved.append((card_id, number))
                    elif number is not None and (left is None or left > 0):
                        if left is not None:
                            app.left[number] = left - 1
                        app.served.append((card_id, number))
                    else:
                        # The session has ended: the login page no longer takes it either.
                        app.left.pop(number, None)
                        number = None
                if number is None:
                    own = app.redirect_query + "&" if app.redirect_query else ""
                    target = (app.login_path + "?" + own
                              + "next=" + urllib.parse.quote(self.path, safe=""))
                    return self.reply(302, headers=[("Location", target)])
                if saving:
                    return self.page(SAVED_PAGE.format(id=html.escape(card_id)))
                self.page(CARD_PAGE.format(id=html.escape(card_id), session=number))

        http.server.ThreadingHTTPServer.daemon_threads = True
        # Port 0: the system hands out a port that is free.
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        testcase.addCleanup(self.httpd.server_close)
        testcase.addCleanup(self.httpd.shutdown)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"
