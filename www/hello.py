#!/usr/bin/env python3
# A CGI program: the server passes the request in the environment and standard input, and
# sends what the program prints (headers, an empty line, the body) to the client.
import html
import os
import platform

print("Content-Type: text/html; charset=utf-8\r\n\r\n", end="")
print('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">'
      '<title>Hello from Python</title><link rel="stylesheet" href="/style.css"></head>')
print("<body><main><h1>Hello from Python</h1>\n<table>")
for name in ("REQUEST_METHOD", "SCRIPT_NAME", "QUERY_STRING", "PATH_INFO", "REMOTE_ADDR",
             "SERVER_SOFTWARE"):
    print(f"<tr><th>{html.escape(name)}</th><td>{html.escape(os.environ.get(name, ''))}</td></tr>")
print(f"<tr><th>Python</th><td>{html.escape(platform.python_version())}</td></tr>")
print('</table>\n<p><a href="/">Back to the start page</a></p></main></body></html>')
