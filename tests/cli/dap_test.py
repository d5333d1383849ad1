#!/usr/bin/python3
"""An editor attached to the program through --debug-adapter, as a Debug Adapter Protocol client speaks to
it: plain socket, Content-Length frames, JSON. Also the addresses the option refuses.

Usage: dap_test.py TRELLWICK_EXECUTABLE SOURCE_DIR

The timeouts are a safety net for a broken program only (a hung run would otherwise hang the suite); nothing
here measures time.
"""

import json
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None
SOURCE_DIR = None
SAFETY = 120  # seconds
LIMIT = 0.5  # the script time limit of a debugged run, seconds


def member_file():
    return os.path.join(SOURCE_DIR, 'data', 'SquadMember.stm')


def line_of(path, pattern, after=None):
    """The first line (from 1) of `path` matching `pattern`, after the first matching `after` if given."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    start = 0
    if after is not None:
        start = next(i for i, text in enumerate(lines) if re.search(after, text)) + 1
    return next(i + 1 for i in range(start, len(lines)) if re.search(pattern, lines[i]))


class Program:
    """The program started with arguments, its standard error read line by line as it comes."""

    def __init__(self, arguments, cwd, environment=None):
        self.process = subprocess.Popen([PROGRAM] + arguments, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.put(line)
        self.lines.put(None)

    def wait_for_line(self, pattern):
        while True:
            line = self.lines.get(timeout=SAFETY)
            if line is None:
                raise AssertionError('the program ended without saying %r; it said:\n%s' %
                                     (pattern, ''.join(self.seen)))
            self.seen.append(line)
            match = re.search(pattern, line)
            if match:
                return match

    def kill(self):
        """Ends a program a failed test left running."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=SAFETY)

    def finish(self):
        status = self.process.wait(timeout=SAFETY)
        self.reader.join(timeout=SAFETY)
        self.process.stderr.close()
        while not self.lines.empty():
            line = self.lines.get()
            if line is not None:
                self.seen.append(line)
        return status, ''.join(self.seen)


class Client:
    """A Debug Adapter Protocol client: requests answered in order, events kept until asked for."""

    def __init__(self, port):
        self.socket = socket.create_connection(('127.0.0.1', port), timeout=SAFETY)
        self.stream = self.socket.makefile('rb')
        self.seq = 0
        self.events = []

    def close(self):
        self.stream.close()
        self.socket.close()

    def send(self, command, arguments=None):
        self.seq += 1
        message = {'seq': self.seq, 'type': 'request', 'command': command}
        if arguments is not None:
            message['arguments'] = arguments
        body = json.dumps(message).encode('utf-8')
        self.socket.sendall(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        return self.seq

    def receive(self):
        length = None
        while True:
            line = self.stream.readline()
            if not line:
                raise AssertionError('the adapter closed the connection')
            line = line.strip()
            if not line:
                break
            name, _, value = line.partition(b':')
            if name.strip().lower() == b'content-length':
                length = int(value.strip())
        return json.loads(self.stream.read(length).decode('utf-8'))

    def response(self, seq):
        while True:
            message = self.receive()
            if message['type'] == 'response' and message['request_seq'] == seq:
                return message
            if message['type'] == 'event':
                self.events.append(message)

    def request(self, command, arguments=None):
        response = self.response(self.send(command, arguments))
        if not response.get('success'):
            raise AssertionError('%s failed: %s' % (command, response.get('message')))
        return response.get('body', {})

    def event(self, name):
        while True:
            for i, message in enumerate(self.events):
                if message['event'] == name:
                    return self.events.pop(i)
            message = self.receive()
            if message['type'] == 'event':
                self.events.append(message)


class DebugAdapterTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def run_plain(self, arguments):
        return subprocess.run([PROGRAM] + arguments, cwd=self.folder.name, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=SAFETY)

    def start(self, arguments, environment=None, said=r'; waiting for an editor'):
        """The program started with --debug-adapter on a free port, and a client connected to it."""
        program = Program(arguments + ['--debug-adapter', '0'], self.folder.name, environment)
        self.addCleanup(program.kill)
        port = int(program.wait_for_line(
            r'^trellwick: debug adapter listening on 127\.0\.0\.1:(\d+)' + said).group(1))
        client = Client(port)
        self.addCleanup(client.close)
        return program, client

    def window(self):
        return dict(os.environ, QT_QPA_PLATFORM='offscreen', XDG_CONFIG_HOME=self.folder.name)

    def attach_at_goal(self, client):
        """Attaches with a breakpoint at the AtGoal transition's code line and waits for the run to stop
        there; the stop's body and that line."""
        line = self.attach(client)
        return client.event('stopped')['body'], line

    def attach(self, client):
        """Attaches with a breakpoint at the AtGoal transition's code line (as the file has it today), which
        it returns."""
        stm = member_file()
        line = line_of(stm, r'return self\.member\.goal_reached\(\)', after=r'^class AtGoal:')
        client.request('initialize', {'clientID': 'dap_test', 'adapterID': 'trellwick', 'pathFormat': 'path',
                                      'linesStartAt1': True, 'columnsStartAt1': True})
        attach = client.send('attach', {'justMyCode': True})
        client.event('initialized')
        placed = client.request('setBreakpoints', {'source': {'path': stm}, 'breakpoints': [{'line': line}]})
        self.assertEqual([b['verified'] for b in placed['breakpoints']], [True], placed)
        client.request('configurationDone')
        self.assertTrue(client.response(attach)['success'])
        return line

    def test_editor_stops_at_a_breakpoint_of_the_file_steps_and_leaves_the_run_as_it_was(self):
        # A short time limit, which the time spent stopped must not count against.
        common = ['--headless', '--seed', '7', '--ticks', '150', '--script-timeout', str(LIMIT)]
        plain_trace = os.path.join(self.folder.name, 'plain.csv')
        debugged_trace = os.path.join(self.folder.name, 'debugged.csv')
        plain = self.run_plain(common + ['--trace', plain_trace])
        self.assertEqual(plain.returncode, 0, plain.stderr)

        program, client = self.start(common + ['--trace', debugged_trace])
        self.debug(client)
        # debugpy's adapter process shares the program's standard error stream, and ends with the editor's
        # connection.
        client.close()
        status, said = program.finish()
        self.assertEqual(status, 0, said)
        with open(plain_trace, 'rb') as a, open(debugged_trace, 'rb') as b:
            self.assertEqual(a.read(), b.read(), 'the debugged run went otherwise than the plain one')

    def debug(self, client):
        stm = member_file()
        stopped, line = self.attach_at_goal(client)
        self.assertEqual(stopped['reason'], 'breakpoint')
        thread = stopped['threadId']
        frames = client.request('stackTrace', {'threadId': thread})['stackFrames']
        top = frames[0]
        self.assertEqual(os.path.realpath(top['source']['path']), os.path.realpath(stm))
        self.assertEqual(top['line'], line)
        self.assertEqual(top['name'], 'should_transition')

        # The locals: the transition's script object, and through it the member whose goal it checks.
        scopes = client.request('scopes', {'frameId': top['id']})['scopes']
        local_scope = next(s for s in scopes if s['name'].lower().startswith('locals'))
        local = {v['name']: v for v in
                 client.request('variables', {'variablesReference': local_scope['variablesReference']})['variables']}
        self.assertIn('self', local)
        self.assertIn('AtGoal', local['self']['type'])
        fields = {v['name']: v for v in client.request(
            'variables', {'variablesReference': local['self']['variablesReference']})['variables']}
        self.assertIn('member', fields)
        # `entity()` hands the member as the squad entity it is.
        self.assertIn('SquadEntity', fields['member']['type'])
        self.assertGreater(fields['member']['variablesReference'], 0)
        # An evaluation in the stopped frame sees the member's own operations.
        value = client.request('evaluate', {'expression': 'self.member.goal_reached()', 'frameId': top['id'],
                                            'context': 'watch'})
        self.assertIn(value['result'], ('True', 'False', '0', '1'))
        # Stopped for longer than the time limit: the call is not interrupted for it. (A wait of the
        # test's, the run's outcome is what is checked.)
        time.sleep(2 * LIMIT)
        # An evaluation that never ends is interrupted by the limit, and the run goes on.
        endless = client.response(client.send('evaluate', {'expression': '[0 for _ in iter(int, 1)]',
                                                           'frameId': top['id'], 'context': 'watch'}))
        self.assertIn('interrupted', endless.get('message', '') + endless.get('body', {}).get('result', ''))
        self.assertEqual(client.request('evaluate', {'expression': 'self.n if hasattr(self, "n") else 5',
                                                     'frameId': top['id'], 'context': 'watch'})['result'], '5')

        # Over the line: the call returns into the program, and the next script line to run stops, shown
        # at its line of a state-machine file as well.
        client.request('next', {'threadId': thread})
        stepped = client.event('stopped')['body']
        self.assertEqual(stepped['reason'], 'step')
        after = client.request('stackTrace', {'threadId': stepped['threadId']})['stackFrames'][0]
        self.assertTrue(after['source']['path'].endswith('.stm'), after)
        with open(after['source']['path'], encoding='utf-8') as f:
            text = f.read().split('\n')[after['line'] - 1]
        self.assertTrue(text.startswith(' '), 'line %d of %s is no Python line: %r' %
                        (after['line'], after['source']['path'], text))

        client.request('setBreakpoints', {'source': {'path': stm}, 'breakpoints': []})
        client.request('continue', {'threadId': thread})
        client.request('disconnect', {'terminateDebuggee': False})

    def test_an_editor_attaches_to_the_window_which_does_not_wait_for_it(self):
        program, client = self.start(['--seed', '7'], self.window(), said='$')
        stopped, line = self.attach_at_goal(client)
        top = client.request('stackTrace', {'threadId': stopped['threadId']})['stackFrames'][0]
        self.assertEqual((os.path.realpath(top['source']['path']), top['line']),
                         (os.path.realpath(member_file()), line))
        client.request('setBreakpoints', {'source': {'path': member_file()}, 'breakpoints': []})
        client.request('continue', {'threadId': stopped['threadId']})
        client.request('disconnect', {'terminateDebuggee': False})
        client.close()
        program.process.send_signal(signal.SIGTERM)
        status, said = program.finish()
        self.assertEqual(status, 128 + signal.SIGTERM, said)

    def test_a_paused_window_answers_the_editor(self):
        # A replay in the window ends paused at its last tick: no script runs from then on.
        run = os.path.join(self.folder.name, 'short.trun')
        saved = self.run_plain(['--headless', '--seed', '7', '--ticks', '20', '--save-run', run])
        self.assertEqual(saved.returncode, 0, saved.stderr)
        program, client = self.start(['--replay', run], self.window(), said='$')
        self.attach(client)
        self.assertTrue(client.request('threads')['threads'])
        client.request('disconnect', {'terminateDebuggee': False})
        client.close()
        program.process.send_signal(signal.SIGTERM)
        status, said = program.finish()
        self.assertEqual(status, 128 + signal.SIGTERM, said)

    def test_a_stop_signal_while_stopped_at_a_breakpoint_ends_the_run_with_its_outputs_whole(self):
        trace = os.path.join(self.folder.name, 'trace.csv')
        program, client = self.start(['--headless', '--seed', '7', '--ticks', '100000', '--trace', trace])
        self.attach_at_goal(client)
        program.process.send_signal(signal.SIGTERM)
        program.process.wait(timeout=SAFETY)
        # As an editor does once the program has gone; debugpy's adapter process, which shares the
        # program's standard error stream, then ends too.
        client.event('terminated')
        client.close()
        status, said = program.finish()
        self.assertEqual(status, 128 + signal.SIGTERM, said)
        ticks = int(re.search(r'(?m)^trellwick: stopped after (\d+) ticks$', said).group(1))
        with open(trace, encoding='utf-8') as f:
            rows = [row for row in f.read().split('\n') if row]
        # A header, then four entities a tick, every tick whole.
        self.assertEqual(len(rows) - 1, 4 * ticks, said)

    def test_loopback_addresses_are_listened_on_as_given(self):
        cases = [('0', '127.0.0.1'), ('127.0.0.1:0', '127.0.0.1'), ('localhost:0', '127.0.0.1')]
        for address, shown in cases:
            with self.subTest(address=address):
                program = Program(['--headless', '--ticks', '5', '--debug-adapter', address], self.folder.name)
                self.addCleanup(program.kill)
                try:
                    program.wait_for_line(r'^trellwick: debug adapter listening on %s:\d+; waiting' % shown)
                finally:
                    program.process.send_signal(signal.SIGTERM)
                status, said = program.finish()
                self.assertEqual(status, 128 + signal.SIGTERM, said)

    def test_addresses_other_than_the_loopback_are_refused_before_anything_runs(self):
        trace = os.path.join(self.folder.name, 'trace.csv')
        cases = [
            ('0.0.0.0:5678', 'loopback address only'),
            ('192.168.1.10:5678', 'loopback address only'),
            ('example.org:5678', 'loopback address only'),
            ('[::]:5678', 'loopback address only'),
            ('[::1]:5678', 'IPv4 only'),
            ('::1:5678', 'IPv4 only'),
            ('127.0.0.1:65536', 'port from 1 to 65535'),
            ('5678x', 'port from 1 to 65535'),
            ('-1', 'port from 1 to 65535'),
            ('', 'port from 1 to 65535'),
        ]
        for address, reason in cases:
            with self.subTest(address=address):
                result = self.run_plain(['--headless', '--ticks', '5', '--trace', trace,
                                         '--debug-adapter', address])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn('--debug-adapter: ', result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(trace), 'the run went ahead')

    def test_an_adapter_that_cannot_start_is_a_clear_error(self):
        taken = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(taken.close)
        taken.bind(('127.0.0.1', 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        missing = os.path.join(self.folder.name, 'no-python3')
        trace = os.path.join(self.folder.name, 'trace.csv')
        cases = [
            ('a port in use', str(port), {}, r'127\.0\.0\.1:%d: .*in use' % port),
            ('no interpreter for the adapter', '0', {'TRELLWICK_DEBUGPY_PYTHON': missing},
             r'127\.0\.0\.1:0: .*spawning debug adapter.*%s.*TRELLWICK_DEBUGPY_PYTHON' % re.escape(missing)),
        ]
        for name, address, environment, reason in cases:
            with self.subTest(name):
                result = subprocess.run([PROGRAM, '--headless', '--ticks', '5', '--trace', trace,
                                         '--debug-adapter', address], cwd=self.folder.name,
                                        env=dict(os.environ, **environment), stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=SAFETY)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertRegex(result.stderr, r'(?m)^trellwick: the debug adapter cannot listen on ' + reason)
                # Not a tick ran: the trace holds its header at most.
                with open(trace, encoding='utf-8') as f:
                    self.assertLessEqual(len([row for row in f.read().split('\n') if row]), 1)


if __name__ == '__main__':
    PROGRAM, SOURCE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
