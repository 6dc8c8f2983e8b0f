# hg's own web application on 127.0.0.1 behind Basic authentication, for the
# login tests: repository, user, password and the file that receives the
# port chosen at run time. It ends when its standard input closes (the test
# program is gone) or after a time limit, whichever comes first.
import base64, os, socketserver, sys, threading
from wsgiref.simple_server import make_server, WSGIRequestHandler, WSGIServer
from mercurial import hgweb

repo, user, password, port_file = sys.argv[1:5]
application = hgweb.hgweb(os.fsencode(repo))
expected = 'Basic ' + base64.b64encode(('%s:%s' % (user, password)).encode()).decode()


def guarded(environ, start_response):
    if environ.get('HTTP_AUTHORIZATION') != expected:
        start_response('401 Unauthorized', [('WWW-Authenticate', 'Basic realm="Kestrum test realm"'),
                                            ('Content-Type', 'text/plain'), ('Content-Length', '0')])
        return [b'']
    environ['REMOTE_USER'] = user
    return application(environ, start_response)


class Quiet(WSGIRequestHandler):
    def log_message(self, *args):
        pass


# A request held by a repository hook does not hold the others, as with
# hg's own server.
class Threaded(socketserver.ThreadingMixIn, WSGIServer):
    daemon_threads = True


def watch_stdin():
    sys.stdin.read()
    os._exit(0)


server = make_server('127.0.0.1', 0, guarded, server_class=Threaded, handler_class=Quiet)
threading.Thread(target=watch_stdin, daemon=True).start()
threading.Timer(300, lambda: os._exit(0)).start()
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.server_port))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
