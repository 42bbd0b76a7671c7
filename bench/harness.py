#!/usr/bin/env python3
"""Measurements of real programs under Xvfb, for bench/run. Standard library only.

    harness.py --out RESULTS.json --program BUILD/src/tarno-vesk [--experimental BIN]
               --units N --backup-sha256 HEX [--large-bytes N]
               [--runs 5] [--e2e-runs 7] [--parts ...]

Parts (all by default):
  e2e          the program saves a 64 MiB shop backup from a local page: time from the page's
               call to the file in place, the main process's peak growth meanwhile, shell
               memory before, right after and 10 s after; interleaved with runs of
               bench/web/floor.html, the page's share of the floor in the same engine
  e2e_stages   the same with the experimental build's trace: when the first and the last piece
               of the text reached the program, their conversion, our handler, and the longest
               stall of the main loop while the text arrived
  e2e_large    one save of a backup of --large-bytes (512 MiB) of mostly Persian text, checked
               byte for byte
  frames       the window's longest gap between frames (the release build's frame log,
               TARNO_VESK_FRAME_LOG) while a page whose bar moves all along saves a 64 MiB
               and a 300 MiB backup, and 10,000 small ones in a row; files checked
  backups_list the backups window opened (Ctrl+Shift+B, typed with xdotool) on a folder of
               --list-count (5,000) backups, each with its copy in the second place, and on
               one of 50, interleaved: from the window's action, and from the key, to the list
               first painted with its rows (the release build's frame log, which also logs
               those two moments), and the longest gap between frames in the 1.5 s after
  copy_frames  the window's longest gap between frames (the same frame log) from the moment a
               64 MiB backup's file is in place until its copy is in the second place (chosen
               before the start), and during «بررسی نسخه‌ها» in the backups window (Ctrl+Shift+B,
               then Tab to the button and Space, typed with xdotool) over --check-count (20)
               backups of --check-bytes (16 MiB) and their copies, read from the disk: from the
               check's start to its reply (both logged in the frame log); interleaved
  stalls       the main loop's longest stall (experimental build, a 1 ms timer) while the page
               saves 10,000 small backups in a row, and while it saves a backup of about 100 MB
  startup      start-up time to the page's load event and idle PSS of the whole process tree,
               for tarno-vesk, surf and chromium, fresh and reused profiles, interleaved
  startup_phases  where tarno-vesk's start-up spends its time (experimental build's trace),
               fresh and reused profiles side by side
  idle         CPU ticks of the shell (and its tree) over 10 s with the demo page loaded
  breakdown    where the memory of our process tree goes (smaps_rollup, biggest mappings)
  experiments  environment switches and an experimental build: effect on start-up and PSS

Every program gets its own temporary HOME, XDG folders and profile; each run ends with its
whole process group killed. A comparison is a ratio within one round of interleaved runs;
the median over rounds is reported.
"""
import argparse
import hashlib
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.join(HERE, 'web')
REPO = os.path.dirname(HERE)
CLK_TCK = os.sysconf('SC_CLK_TCK')
PAGE_KIB = os.sysconf('SC_PAGE_SIZE') // 1024


def log(*args):
    print('[harness]', *args, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------- local server

class Events:
    """What pages report to the local server, keyed by (name, run)."""

    def __init__(self):
        self.cond = threading.Condition()
        self.seen = {}
        self.go = set()

    def record(self, name, run, query):
        with self.cond:
            self.seen[(name, run)] = {'mono': time.monotonic(), 'wall': time.time(),
                                      'query': query}
            self.cond.notify_all()

    def wait(self, name, run, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while (name, run) not in self.seen:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return self.seen[(name, run)]

    def release(self, run):
        with self.cond:
            self.go.add(run)
            self.cond.notify_all()

    def wait_go(self, run, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while run not in self.go and time.monotonic() < deadline:
                self.cond.wait(max(0.0, deadline - time.monotonic()))


EVENTS = Events()
REPORTS = ('/loaded', '/built', '/t0', '/t1', '/floor')


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **kw):
        super().__init__(*a, directory=WEB, **kw)

    def _report(self):
        url = urllib.parse.urlparse(self.path)
        if url.path not in REPORTS:
            return False
        query = urllib.parse.parse_qs(url.query)
        run = query.get('run', [''])[0]
        EVENTS.record(url.path[1:], run, query)
        if url.path == '/built':
            EVENTS.wait_go(run, 300)  # the bench samples memory before letting the page go on
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', '2')
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.wfile.write(b'ok')
        return True

    def do_GET(self):
        if not self._report():
            super().do_GET()

    def do_POST(self):  # navigator.sendBeacon
        length = int(self.headers.get('Content-Length') or 0)
        if length:
            self.rfile.read(length)
        if not self._report():
            self.send_error(404)

    def log_message(self, *args):
        pass


def start_server():
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, 'http://127.0.0.1:%d' % server.server_address[1]


# ----------------------------------------------------------------------------- Xvfb

def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1920x1200x24',
                             '-nolisten', 'tcp', '-noreset'],
                            pass_fds=[write_end], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    number = b''
    deadline = time.monotonic() + 30
    while not number.endswith(b'\n') and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        raise SystemExit('Xvfb did not start')
    return xvfb, ':' + number.decode().strip()


# ----------------------------------------------------------------------------- /proc

def read_stat(pid):
    """(comm, ppid, session, utime + stime ticks) of a process, or None."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            text = f.read()
    except OSError:
        return None
    comm = text[text.index('(') + 1:text.rindex(')')]
    fields = text[text.rindex(')') + 2:].split()
    return comm, int(fields[1]), int(fields[3]), int(fields[11]) + int(fields[12])


def tree_pids(root):
    """The process and all its descendants, plus anything left in its session."""
    children, session_members = {}, []
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        st = read_stat(int(name))
        if st is None:
            continue
        children.setdefault(st[1], []).append(int(name))
        if st[2] == root:
            session_members.append(int(name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in found:
            continue
        found.append(pid)
        todo.extend(children.get(pid, []))
    for pid in session_members:
        if pid not in found:
            found.append(pid)
    return found


def rollup(pid):
    """Fields of /proc/PID/smaps_rollup in KiB, or None."""
    try:
        with open('/proc/%d/smaps_rollup' % pid) as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    out = {}
    for line in lines[1:]:
        parts = line.split()
        if len(parts) >= 2 and parts[0].endswith(':'):
            out[parts[0][:-1]] = int(parts[1])
    return out


def cmdline(pid):
    """Program name plus its --type= if any (browsers rewrite their argv into one string)."""
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            words = f.read().replace(b'\0', b' ').decode(errors='replace').split()
    except OSError:
        return ''
    if not words:
        return ''
    kind = [w for w in words[1:] if w.startswith('--type=')]
    return ' '.join([os.path.basename(words[0])] + kind[:1])


def tree_memory(root):
    procs = []
    for pid in tree_pids(root):
        r = rollup(pid)
        st = read_stat(pid)
        if r is None or st is None:
            continue
        procs.append({'pid': pid, 'comm': st[0], 'cmd': cmdline(pid), 'rss_kib': r.get('Rss', 0),
                      'pss_kib': r.get('Pss', 0), 'pss_anon_kib': r.get('Pss_Anon', 0),
                      'pss_file_kib': r.get('Pss_File', 0),
                      'pss_shmem_kib': r.get('Pss_Shmem', 0)})
    return {'pss_kib': sum(p['pss_kib'] for p in procs),
            'root_pss_kib': next((p['pss_kib'] for p in procs if p['pid'] == root), 0),
            'root_rss_kib': next((p['rss_kib'] for p in procs if p['pid'] == root), 0),
            'processes': procs}


def biggest_mappings(pid, count=14):
    """PSS of a process's mappings summed by what backs them, biggest first."""
    totals = {}
    current = None
    try:
        with open('/proc/%d/smaps' % pid) as f:
            for line in f:
                head = line.split()
                if not head:
                    continue
                if '-' in head[0] and len(head) >= 5 and not head[0].endswith(':'):
                    current = head[5] if len(head) >= 6 else '[anonymous]'
                    if current.startswith('/memfd:'):
                        current = '/memfd:' + current[7:].split(' ')[0]
                elif head[0] == 'Pss:' and current is not None:
                    totals[current] = totals.get(current, 0) + int(head[1])
    except OSError:
        return []
    ranked = sorted(totals.items(), key=lambda kv: -kv[1])
    return [{'mapping': k, 'pss_kib': v} for k, v in ranked[:count]]


def status_kib(pid, field):
    """A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), or None."""
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith(field + ':'):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def reset_peak(pid):
    """Restarts the process's peak RSS (VmHWM) from its RSS now."""
    try:
        with open('/proc/%d/clear_refs' % pid, 'w') as f:
            f.write('5')
        return True
    except OSError:
        return False


def main_thread_ticks(pid):
    """utime + stime ticks of a process's main thread (the one that runs its main loop)."""
    try:
        with open('/proc/%d/task/%d/stat' % (pid, pid)) as f:
            fields = f.read().rsplit(')', 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])


def cpu_ticks(pids):
    out = {}
    for pid in pids:
        st = read_stat(pid)
        if st is not None:
            out[pid] = (st[0], st[3])
    return out


# ----------------------------------------------------------------------------- programs

class Runner:
    def __init__(self, args, display, base_url, tmp_root):
        self.args = args
        self.display = display
        self.base_url = base_url
        self.tmp_root = tmp_root
        self.extra_env = {}
        if subprocess.run(['unshare', '--user', 'true'], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            log('unprivileged user namespaces unavailable: WebKit sandbox disabled')
            self.extra_env['WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS'] = '1'

    def new_root(self):
        return tempfile.mkdtemp(prefix='tv-run-', dir=self.tmp_root)

    def env_for(self, root):
        home = os.path.join(root, 'home')
        run = os.path.join(root, 'runtime')
        for d in (home, run):
            os.makedirs(d, exist_ok=True)
        os.chmod(run, 0o700)
        env = {'PATH': '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin',
               'DISPLAY': self.display, 'HOME': home, 'LANG': 'C.UTF-8',
               'XDG_CACHE_HOME': os.path.join(home, '.cache'),
               'XDG_CONFIG_HOME': os.path.join(home, '.config'),
               'XDG_DATA_HOME': os.path.join(home, '.local', 'share'),
               'XDG_RUNTIME_DIR': run}
        env.update(self.extra_env)
        return env

    def launch(self, kind, url, root, env_extra=None, binary=None):
        env = self.env_for(root)
        if kind == 'tarno-vesk':
            cmd = [binary or self.args.program]
            env['TARNO_VESK_URL'] = url
            env['TARNO_VESK_DATA_DIR'] = os.path.join(root, 'data')
        elif kind == 'surf':
            cmd = ['surf', url]
        elif kind == 'chromium':
            cmd = ['chromium', '--app=' + url, '--no-sandbox', '--disable-gpu', '--no-first-run',
                   '--disable-background-networking', '--disable-component-update',
                   '--disable-sync', '--user-data-dir=' + os.path.join(root, 'chromium')]
        else:
            raise ValueError(kind)
        env.update(env_extra or {})
        logfile = open(os.path.join(root, kind + '.log'), 'ab')
        start = time.monotonic()
        proc = subprocess.Popen(cmd, env=env, cwd=root, stdin=subprocess.DEVNULL,
                                stdout=logfile, stderr=logfile, start_new_session=True)
        logfile.close()
        return proc, start

    @staticmethod
    def stop(proc):
        pids = tree_pids(proc.pid)
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        for pid in pids:  # descendants that left the group (sandbox helpers)
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        proc.wait()
        time.sleep(0.3)

    def startup_run(self, kind, root, idle_wait, env_extra=None, binary=None, keep=False):
        run = uuid.uuid4().hex
        url = '%s/start.html?run=%s' % (self.base_url, run)
        proc, start = self.launch(kind, url, root, env_extra, binary)
        try:
            event = EVENTS.wait('loaded', run, 90)
            if event is None:
                return {'error': 'no load event within 90 s'}
            startup = event['mono'] - start
            time.sleep(idle_wait)
            mem = tree_memory(proc.pid)
            result = {'startup_s': startup, 'pss_kib': mem['pss_kib'],
                      'root_pss_kib': mem['root_pss_kib'], 'processes': mem['processes']}
            if keep:
                result['mappings'] = {p['pid']: biggest_mappings(p['pid'])
                                      for p in mem['processes'] if p['pss_kib'] > 20000}
            return result
        finally:
            self.stop(proc)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


# ----------------------------------------------------------------------------- parts

def persian_backup_text(records):
    """The text of bench/web/shop_backup.js persianBackup(words, records), as JSON.stringify
    writes it (its words hold nothing JSON escapes)."""
    with open(os.path.join(WEB, 'words.json'), encoding='utf-8') as f:
        w = json.load(f)
    people = [{'id': i, 'name': w['firstNames'][i % 16] + ' ' + w['lastNames'][i % 14],
               'city': w['cities'][i % len(w['cities'])],
               'note': (w['notes'][i % len(w['notes'])] + '، ' +
                        w['products'][i % len(w['products'])] + ' ' +
                        w['brands'][i % len(w['brands'])] + '، ' +
                        w['streets'][i % len(w['streets'])] + '، ' +
                        w['categories'][i % len(w['categories'])] + ' ' +
                        w['units'][i % len(w['units'])]) * 3}
              for i in range(records)]
    backup = {'format': 'tarno-vesk-backup', 'version': 3, 'shop': w['shop'], 'people': people}
    return json.dumps(backup, ensure_ascii=False, separators=(',', ':')).encode('utf-8')


def e2e_once(r, args, env_extra=None, binary=None, units=None, sha256=None, timeout=240,
             query=None):
    """One save of the page's backup (64 MiB unless `query` says) by a fresh program."""
    units = units or args.units
    sha256 = sha256 or args.backup_sha256
    root = r.new_root()
    run = uuid.uuid4().hex
    url = '%s/e2e.html?run=%s&%s' % (r.base_url, run, query or 'units=%d' % units)
    proc, _ = r.launch('tarno-vesk', url, root, env_extra, binary)
    backups = os.path.join(root, 'data', 'backups')
    try:
        if EVENTS.wait('built', run, timeout) is None:
            return {'error': 'page did not build the backup'}
        time.sleep(2)  # let the page's allocation settle before the "before" sample
        before = tree_memory(proc.pid)
        peak_reset = reset_peak(proc.pid)
        rss_before = status_kib(proc.pid, 'VmRSS')
        EVENTS.release(run)
        found = None
        deadline = time.monotonic() + timeout
        while found is None and time.monotonic() < deadline:
            if os.path.isdir(backups):
                for name in os.listdir(backups):
                    if name.startswith('tarno-vesk-backup-') and name.endswith('.json'):
                        found = os.path.join(backups, name)
            if found is None:
                time.sleep(0.002)
        seen_wall = time.time()
        peak = status_kib(proc.pid, 'VmHWM') if peak_reset else None
        right_after = tree_memory(proc.pid)
        t0 = EVENTS.wait('t0', run, 10)
        t1 = EVENTS.wait('t1', run, 10)
        if found is None or t0 is None:
            return {'error': 'no backup file'}
        page_t0 = int(t0['query']['t'][0]) / 1000.0
        page_t1 = int(t1['query']['t'][0]) / 1000.0 if t1 else None
        st = os.stat(found)
        digest = hashlib.sha256()
        with open(found, 'rb') as f:
            for block in iter(lambda: f.read(1 << 20), b''):
                digest.update(block)
        digest = digest.hexdigest()
        time.sleep(max(0.0, 10 - (time.time() - seen_wall)))
        later = tree_memory(proc.pid)
        result = {
            'e2e_s': seen_wall - page_t0,
            'page_call_s': (page_t1 - page_t0) if page_t1 else None,
            'mtime_minus_t0_s': st.st_mtime - page_t0,
            'file_bytes': st.st_size,
            'identical_to_generator': digest == sha256,
            'main_peak_growth_kib': (peak - rss_before) if peak and rss_before else None,
            'shell_rss_kib': [before['root_rss_kib'], right_after['root_rss_kib'],
                              later['root_rss_kib']],
            'shell_pss_kib': [before['root_pss_kib'], right_after['root_pss_kib'],
                              later['root_pss_kib']],
            'tree_pss_kib': [before['pss_kib'], right_after['pss_kib'], later['pss_kib']],
        }
        # The main loop's longest stall from the page's call until a second after the file is
        # in place (the window is told of it), when the build reports stalls.
        time.sleep(1)
        stall = longest_stall(os.path.join(root, 'tarno-vesk.log'), page_t0, seen_wall + 1)
        if stall is not None:
            result['max_stall_s'] = stall
        # Stage times from an experimental build's trace line, when there is one.
        with open(os.path.join(root, 'tarno-vesk.log'), errors='replace') as f:
            for line in f:
                if line.startswith('tv-trace '):
                    t = {k: int(v) for k, v in (x.split('=') for x in line.split()[1:])}
                    if t['bytes'] < (1 << 20):
                        continue
                    result['trace'] = {
                        'first_piece_s': t['first'] / 1e6 - page_t0,
                        'last_piece_s': t['arrived'] / 1e6 - page_t0,
                        'convert_s': t['convert'] / 1e6,
                        'handler_s': (t['handled'] - t['arrived']) / 1e6,
                        'max_stall_s': t['max_gap'] / 1e6}
        return result
    finally:
        r.stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def stall_lines(path):
    """(wall clock s, longest gap s) of each "tv-stall" line of an experimental build's log."""
    lines = []
    try:
        with open(path, errors='replace') as f:
            for line in f:
                if line.startswith('tv-stall '):
                    t = {k: int(v) for k, v in (x.split('=') for x in line.split()[1:])}
                    lines.append((t['t'] / 1e6, t['gap'] / 1e6))
    except OSError:
        pass
    return lines


def longest_stall(path, start, end):
    """The main loop's longest stall reported between `start` and `end` (wall clock, s): a
    line reports the gaps of the 200 ms before it, and comes late after a stall."""
    gaps = [gap for t, gap in stall_lines(path) if start <= t <= end + 0.5]
    return max(gaps) if gaps else None


def floor_once(r, args):
    """The page's share of the floor, measured by bench/web/floor.html in a fresh program."""
    root = r.new_root()
    run = uuid.uuid4().hex
    url = '%s/floor.html?run=%s&units=%d' % (r.base_url, run, args.units)
    proc, _ = r.launch('tarno-vesk', url, root)
    try:
        if EVENTS.wait('built', run, 240) is None:
            return {'error': 'page did not build the backup'}
        time.sleep(2)  # as before the e2e call
        EVENTS.release(run)
        event = EVENTS.wait('floor', run, 120)
        if event is None:
            return {'error': 'no floor report'}
        q = event['query']
        return {k: float(q[k][0]) / (1000.0 if k in ('page', 'bridge', 'encode') else 1)
                for k in ('page', 'bridge', 'encode', 'units', 'bytes')}
    finally:
        r.stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def part_e2e(r, args):
    """Rounds of the page's floor stages and the real save, interleaved."""
    runs, floor = [], []
    for i in range(args.e2e_runs):
        for what in (('floor', 'e2e') if i % 2 == 0 else ('e2e', 'floor')):
            if what == 'floor':
                res = floor_once(r, args)
                log('floor run %d: %s' % (i + 1, res))
                floor.append(res)
            else:
                res = e2e_once(r, args)
                log('e2e run %d: %s' % (i + 1, {k: res.get(k) for k in (
                    'e2e_s', 'page_call_s', 'identical_to_generator', 'main_peak_growth_kib',
                    'error')}))
                runs.append(res)
    return {'runs': runs, 'floor': floor}


def part_e2e_large(r, args):
    """One save of a backup of 512 MiB, mostly Persian text, checked byte for byte."""
    if not args.large_bytes:
        return {'skipped': 'no --large-bytes'}
    per_record = len(persian_backup_text(10000)) / 10000
    records = int(args.large_bytes / per_record) + 1
    text = persian_backup_text(records)
    while len(text) < args.large_bytes:
        records += max(1, int((args.large_bytes - len(text)) / per_record))
        text = persian_backup_text(records)
    sha256 = hashlib.sha256(text).hexdigest()
    size = len(text)
    del text
    res = e2e_once(r, args, sha256=sha256, timeout=900, query='records=%d' % records)
    log('e2e 512 MiB: %s' % {k: res.get(k) for k in (
        'e2e_s', 'page_call_s', 'identical_to_generator', 'file_bytes', 'main_peak_growth_kib',
        'error')})
    return {'runs': [res], 'records': records, 'backup_bytes': size}


def part_e2e_stages(r, args):
    """The same save with the experimental build, whose trace splits the time into stages."""
    if not args.experimental:
        return {'skipped': 'no experimental build'}
    runs = []
    for i in range(args.e2e_stage_runs):
        res = e2e_once(r, args, {'TV_EXP_TRACE': '1'}, args.experimental)
        log('e2e stages run %d: %s' % (i + 1, {k: res.get(k) for k in (
            'e2e_s', 'page_call_s', 'trace', 'error')}))
        runs.append(res)
    return {'runs': runs}


def many_once(r, args, count):
    """The experimental build saves `count` small backups in a row: the main loop's longest
    stall from the page's first call until all are in place, and how long that took."""
    root = r.new_root()
    run = uuid.uuid4().hex
    url = '%s/e2e.html?run=%s&count=%d' % (r.base_url, run, count)
    proc, _ = r.launch('tarno-vesk', url, root, {'TV_EXP_STALLS': '1'}, args.experimental)
    backups = os.path.join(root, 'data', 'backups')
    try:
        if EVENTS.wait('built', run, 120) is None:
            return {'error': 'page did not load'}
        time.sleep(1)
        EVENTS.release(run)
        t0 = EVENTS.wait('t0', run, 30)
        if t0 is None:
            return {'error': 'no start report'}
        page_t0 = int(t0['query']['t'][0]) / 1000.0
        done = None
        deadline = time.monotonic() + 600
        while done is None and time.monotonic() < deadline:
            names = os.listdir(backups) if os.path.isdir(backups) else []
            if sum(1 for n in names if n.endswith('.json')) >= count:
                done = time.time()
            else:
                time.sleep(0.05)
        if done is None:
            return {'error': 'not all backups saved'}
        time.sleep(1.5)  # the window hears of the last ones
        t1 = EVENTS.wait('t1', run, 10)
        return {'saved_s': done - page_t0,
                'page_calls_s': int(t1['query']['t'][0]) / 1000.0 - page_t0 if t1 else None,
                'max_stall_s': longest_stall(os.path.join(root, 'tarno-vesk.log'), page_t0,
                                             done + 1)}
    finally:
        r.stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def frame_log_moments(path):
    """{what: [(monotonic s, wall clock s), ...]} of the moments a frame log holds (its lines
    of three words: "<what> <monotonic µs> <wall clock µs>")."""
    moments = {}
    try:
        with open(path) as f:
            for line in f:
                words = line.split()
                if len(words) == 3:
                    moments.setdefault(words[0], []).append((int(words[1]) / 1e6,
                                                             int(words[2]) / 1e6))
    except OSError:
        pass
    return moments


def make_backups(data, place, count):
    """`count` small backups in data/backups, an hour apart up to an hour ago, each with its copy
    in `place`, which is chosen as the second place."""
    backups = os.path.join(data, 'backups')
    for d in (backups, place, os.path.join(data, 'webview2')):
        os.makedirs(d, exist_ok=True)
    newest = int(time.time()) - 3600
    for i in range(count):
        name = time.strftime('tarno-vesk-backup-%Y%m%d-%H%M%S.json',
                             time.localtime(newest - 3600 * i))
        text = json.dumps({'sale': i, 'shop': 'bench'}).encode()
        for folder in (backups, place):
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(text)
    with open(os.path.join(data, 'webview2', 'backup-copy.json'), 'w') as f:
        json.dump({'folder': place}, f)


def press_backups_key(env, pid):
    """Ctrl+Shift+B in the window of `pid`, focused first: the wall-clock time just before the
    key, or None when the program shows no window."""
    found = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(pid)],
                           env=env, capture_output=True, text=True, timeout=30)
    windows = found.stdout.split()
    if not windows:
        return None
    subprocess.run(['xdotool', 'windowfocus', '--sync', windows[0]], env=env, timeout=30)
    key_wall = time.time()
    subprocess.run(['xdotool', 'key', '--clearmodifiers', 'ctrl+shift+b'], env=env, timeout=30)
    return key_wall


def backups_list_once(r, args, count):
    """A fresh program on a folder of `count` backups: Ctrl+Shift+B, then the time from the
    window's action, and from the key, until the list is first painted with its rows."""
    root = r.new_root()
    make_backups(os.path.join(root, 'data'), os.path.join(root, 'place'), count)
    subprocess.run(['sync'], check=False)
    run = uuid.uuid4().hex
    log_path = os.path.join(root, 'frames.log')
    proc, _ = r.launch('tarno-vesk', '%s/start.html?run=%s' % (r.base_url, run), root,
                       {'TARNO_VESK_FRAME_LOG': log_path})
    env = dict(os.environ, DISPLAY=r.display)
    try:
        if EVENTS.wait('loaded', run, 90) is None:
            return {'error': 'no load event within 90 s'}
        time.sleep(2)  # the start's own reading of the folder is over
        key_wall = press_backups_key(env, proc.pid)
        if key_wall is None:
            return {'error': 'no window'}
        wait_moment(log_path, 'backups-shown', 30)
        moments = frame_log_moments(log_path)
        if 'backups-action' not in moments or 'backups-shown' not in moments:
            return {'error': 'the list was not shown within 30 s'}
        action = moments['backups-action'][0]
        shown = moments['backups-shown'][0]
        # The rest of the rows come in after the first are shown: the longest the windows stood
        # still in the 1.5 s after (the main window's frames; one main loop draws both).
        time.sleep(2)
        gap, _, _ = longest_frame_gap(frame_times(log_path), shown[1], shown[1] + 1.5)
        return {'count': count, 'action_to_shown_s': shown[0] - action[0],
                'key_to_shown_s': shown[1] - key_wall, 'key_to_action_s': action[1] - key_wall,
                'max_frame_gap_after_s': gap}
    finally:
        r.stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def part_backups_list(r, args):
    """The backups window on a long folder and a short one, interleaved."""
    counts = [args.list_count, 50]
    runs = {str(c): [] for c in counts}
    for i in range(args.runs):
        for count in (counts if i % 2 == 0 else counts[::-1]):
            res = backups_list_once(r, args, count)
            log('backups window, %d backups, run %d: %s' % (count, i + 1, res))
            runs[str(count)].append(res)
    return {'runs': runs, 'list_count': args.list_count}


def part_stalls(r, args):
    """The main loop while backups are saved: 10,000 small ones in a row, and one of 100 MB."""
    if not args.experimental:
        return {'skipped': 'no experimental build'}
    many, large = [], []
    for i in range(args.stall_runs):
        res = many_once(r, args, 10000)
        log('10,000 small backups, run %d: %s' % (i + 1, res))
        many.append(res)
        if args.units_100mb:
            res = e2e_once(r, args, {'TV_EXP_STALLS': '1', 'TV_EXP_TRACE': '1'},
                           args.experimental, units=args.units_100mb,
                           sha256=args.backup_100mb_sha256, timeout=600)
            log('100 MB backup, run %d: %s' % (i + 1, {k: res.get(k) for k in (
                'e2e_s', 'max_stall_s', 'file_bytes', 'identical_to_generator', 'error')}))
            large.append(res)
    return {'many': many, 'large': large}


def frame_times(path):
    """(monotonic s, wall clock s) of each frame in a TARNO_VESK_FRAME_LOG file, in order."""
    frames = []
    try:
        with open(path) as f:
            for line in f:
                words = line.split()
                if len(words) == 2:
                    frames.append((int(words[0]) / 1e6, int(words[1]) / 1e6))
    except OSError:
        pass
    return frames


def longest_frame_gap(frames, start, end):
    """The longest time between two frames (monotonic clock) of those around the wall-clock span
    [start, end] (the last frame before it, every frame in it and the first one after it), when
    it began from `start`, and how many frames there were."""
    first = max((i for i, (_, wall) in enumerate(frames) if wall <= start), default=0)
    last = min((i for i, (_, wall) in enumerate(frames) if wall >= end), default=len(frames) - 1)
    gaps = [(frames[i + 1][0] - frames[i][0], frames[i][1] - start) for i in range(first, last)]
    longest = max(gaps, default=(None, None))
    return longest[0], longest[1], max(0, last - first)


def frames_once(r, args, units=None, sha256=None, count=0, timeout=600):
    """A fresh program (the release build, logging its frames) with a page that keeps a bar
    moving saves one backup of `units`, or `count` small ones in a row. The longest gap between
    the window's frames from the page's call until a second after the last file is in place,
    and for comparison in the 1.5 s before the call; the files are checked."""
    root = r.new_root()
    run = uuid.uuid4().hex
    what = 'count=%d' % count if count else 'units=%d' % units
    url = '%s/e2e.html?run=%s&animate=1&%s' % (r.base_url, run, what)
    log_path = os.path.join(root, 'frames.log')
    proc, _ = r.launch('tarno-vesk', url, root, {'TARNO_VESK_FRAME_LOG': log_path})
    backups = os.path.join(root, 'data', 'backups')
    try:
        if EVENTS.wait('built', run, timeout) is None:
            return {'error': 'page did not build the backup'}
        time.sleep(2)
        EVENTS.release(run)
        done, names = None, []
        deadline = time.monotonic() + timeout
        while done is None and time.monotonic() < deadline:
            names = [n for n in (os.listdir(backups) if os.path.isdir(backups) else [])
                     if n.startswith('tarno-vesk-backup-') and n.endswith('.json')]
            if len(names) >= max(count, 1):
                done = time.time()
            else:
                time.sleep(0.002)
        t0 = EVENTS.wait('t0', run, 10)
        if done is None or t0 is None:
            return {'error': 'backups not saved'}
        time.sleep(1.5)  # the window tells of the last one
        page_t0 = int(t0['query']['t'][0]) / 1000.0
        frames = frame_times(log_path)
        gap, gap_at, frame_count = longest_frame_gap(frames, page_t0, done + 1)
        # Between frames both before the call: a gap that the call ends is the call's.
        idle = [f for f in frames if page_t0 - 1.5 <= f[1] < page_t0]
        idle_gap, _, _ = longest_frame_gap(idle, page_t0 - 1.5, page_t0)
        result = {'saved_s': done - page_t0, 'max_frame_gap_s': gap, 'max_frame_gap_at_s': gap_at,
                  'frames': frame_count, 'idle_max_frame_gap_s': idle_gap}
        if count:
            sales = set()
            for name in names:
                with open(os.path.join(backups, name)) as f:
                    sales.add(json.load(f).get('sale'))
            result['all_saved'] = sales == set(range(count))
        else:
            digest = hashlib.sha256()
            with open(os.path.join(backups, names[0]), 'rb') as f:
                for block in iter(lambda: f.read(1 << 20), b''):
                    digest.update(block)
            result['identical_to_generator'] = digest.hexdigest() == sha256
        return result
    finally:
        r.stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def part_frames(r, args):
    """The window's longest gap between frames while a 64 MiB and a 300 MiB backup are taken in
    and while 10,000 small backups are saved, interleaved."""
    cases = [('64 MiB', {'units': args.units, 'sha256': args.backup_sha256}),
             ('300 MiB', {'units': args.units_300mb, 'sha256': args.backup_300mb_sha256}),
             ('10,000 small', {'count': 10000})]
    cases = [(name, kw) for name, kw in cases if kw.get('units', 1)]
    runs = {name: [] for name, _ in cases}
    for i in range(args.frame_runs):
        for name, kw in cases[i % len(cases):] + cases[:i % len(cases)]:
            res = frames_once(r, args, **kw)
            log('frames, %s, run %d: %s' % (name, i + 1, res))
            runs[name].append(res)
    return {'runs': runs}


def copy_place_setup(data, place):
    """Chooses `place` (made) as the second place of the program whose data folder is `data`."""
    for d in (place, os.path.join(data, 'webview2')):
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(data, 'webview2', 'backup-copy.json'), 'w') as f:
        json.dump({'folder': place}, f)


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            digest.update(block)
    return digest.hexdigest()


def copy_frames_once(r, args):
    """A fresh program (release build, logging its frames) with the second place chosen, and a
    page that keeps a bar moving, saves a 64 MiB backup: the longest gap between frames from
    the moment the backup's file is in place until its copy is in the second place (the file
    work writes, flushes, drops from the page cache, reads back and renames it meanwhile)."""
    root = r.new_root()
    place = os.path.join(root, 'place')
    copy_place_setup(os.path.join(root, 'data'), place)
    run = uuid.uuid4().hex
    url = '%s/e2e.html?run=%s&animate=1&units=%d' % (r.base_url, run, args.units)
    log_path = os.path.join(root, 'frames.log')
    proc, _ = r.launch('tarno-vesk', url, root, {'TARNO_VESK_FRAME_LOG': log_path})
    backups = os.path.join(root, 'data', 'backups')
    try:
        if EVENTS.wait('built', run, 240) is None:
            return {'error': 'page did not build the backup'}
        time.sleep(2)
        EVENTS.release(run)
        name, saved, copied = None, None, None
        deadline = time.monotonic() + 300
        while copied is None and time.monotonic() < deadline:
            if name is None and os.path.isdir(backups):
                for n in os.listdir(backups):
                    if n.startswith('tarno-vesk-backup-') and n.endswith('.json'):
                        name, saved = n, time.time()
            if name is not None and os.path.exists(os.path.join(place, name)):
                copied = time.time()
            else:
                time.sleep(0.002)
        if copied is None:
            return {'error': 'no copy in the second place'}
        t0 = EVENTS.wait('t0', run, 10)
        time.sleep(1)
        frames = frame_times(log_path)
        gap, gap_at, frame_count = longest_frame_gap(frames, saved, copied)
        result = {'copy_s': copied - saved, 'max_frame_gap_s': gap, 'max_frame_gap_at_s': gap_at,
                  'frames': frame_count}
        if t0 is not None:  # the machine's own noise: the 1.5 s before the page's call
            page_t0 = int(t0['query']['t'][0]) / 1000.0
            idle = [f for f in frames if page_t0 - 1.5 <= f[1] < page_t0]
            result['idle_max_frame_gap_s'], _, _ = longest_frame_gap(idle, page_t0 - 1.5,
                                                                     page_t0)
        original = file_sha256(os.path.join(backups, name))
        return dict(result, identical_to_generator=original == args.backup_sha256,
                    copy_identical=file_sha256(os.path.join(place, name)) == original)
    finally:
        r.stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def make_large_backups(data, place, count, size):
    """`count` backups of `size` bytes in data/backups, an hour apart, each with its copy in
    `place`, which is chosen as the second place; none of them left in the page cache."""
    backups = os.path.join(data, 'backups')
    os.makedirs(backups, exist_ok=True)
    copy_place_setup(data, place)
    newest = int(time.time()) - 3600
    filler = ('«چای سیاه» ۸۹۰۰۰ ریال، ' * 4096).encode()
    for i in range(count):
        name = time.strftime('tarno-vesk-backup-%Y%m%d-%H%M%S.json',
                             time.localtime(newest - 3600 * i))
        head = ('{"sale":%d,"notes":"' % i).encode()
        body = (filler * (size // len(filler) + 1))[:size - len(head) - 2]
        for folder in (backups, place):
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(head + body + b'"}')
                # Out of the page cache once on the disk, so that the check reads the disk.
                f.flush()
                os.fsync(f.fileno())
                os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)


def wait_moment(log_path, what, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        moments = frame_log_moments(log_path)
        if what in moments:
            return moments[what][0]
        time.sleep(0.02)
    return None


def check_frames_once(r, args):
    """A fresh program on a folder of --check-count backups of --check-bytes, each with its
    copy, and a page that keeps a bar moving: the backups window (Ctrl+Shift+B), then its check
    of every backup and copy (the keyboard's focus moved to «بررسی نسخه‌ها», --check-tabs
    presses of Tab, and Space): the longest gap between frames from the check's start to its
    reply in the window (both in the frame log)."""
    root = r.new_root()
    make_large_backups(os.path.join(root, 'data'), os.path.join(root, 'place'),
                       args.check_count, args.check_bytes)
    run = uuid.uuid4().hex
    log_path = os.path.join(root, 'frames.log')
    # The page builds a tiny backup and waits for a go that never comes, its bar moving.
    url = '%s/e2e.html?run=%s&animate=1&units=1' % (r.base_url, run)
    proc, _ = r.launch('tarno-vesk', url, root, {'TARNO_VESK_FRAME_LOG': log_path})
    env = dict(os.environ, DISPLAY=r.display)
    try:
        if EVENTS.wait('built', run, 90) is None:
            return {'error': 'page did not load'}
        time.sleep(2)
        if press_backups_key(env, proc.pid) is None:
            return {'error': 'no window'}
        if wait_moment(log_path, 'backups-shown', 30) is None:
            return {'error': 'the backups window was not shown within 30 s'}
        time.sleep(2)  # the window's own reading and rows are over
        # The main loop's own CPU time, still and during the check: what the check costs it.
        still = (main_thread_ticks(proc.pid), time.monotonic())
        time.sleep(1)
        before = (main_thread_ticks(proc.pid), time.monotonic())
        keys = ['Tab'] * args.check_tabs + ['space']
        subprocess.run(['xdotool', 'key', '--delay', '200'] + keys, env=env, timeout=30)
        start = wait_moment(log_path, 'backups-check', 5)
        if start is None:
            return {'error': 'the check did not start (is «بررسی نسخه‌ها» %d Tabs away?)'
                             % args.check_tabs}
        end = wait_moment(log_path, 'backups-checked', 600)
        if end is None:
            return {'error': 'the check did not end within 600 s'}
        after = (main_thread_ticks(proc.pid), time.monotonic())
        time.sleep(1)
        frames = frame_times(log_path)
        gap, gap_at, frame_count = longest_frame_gap(frames, start[1], end[1])
        idle = [f for f in frames if start[1] - 1.5 <= f[1] < start[1] - 0.5]
        idle_gap, _, _ = longest_frame_gap(idle, start[1] - 1.5, start[1] - 0.5)
        def share(a, b):  # of one core
            return (b[0] - a[0]) / CLK_TCK / (b[1] - a[1])
        return {'check_s': end[0] - start[0], 'max_frame_gap_s': gap,
                'max_frame_gap_at_s': gap_at, 'frames': frame_count,
                'idle_max_frame_gap_s': idle_gap, 'main_thread_cpu_still': share(still, before),
                'main_thread_cpu_check': share(before, after)}
    finally:
        r.stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def part_copy_frames(r, args):
    """The window's longest gap between frames while a 64 MiB backup is copied to the second
    place, and while the backups window checks every backup and copy, interleaved."""
    runs = {'copy 64 MiB': [], 'check': []}
    for i in range(args.copy_frame_runs):
        cases = [('copy 64 MiB', copy_frames_once), ('check', check_frames_once)]
        for name, once in (cases if i % 2 == 0 else cases[::-1]):
            res = once(r, args)
            log('copy frames, %s, run %d: %s' % (name, i + 1, res))
            runs[name].append(res)
    return {'runs': runs, 'check_count': args.check_count, 'check_bytes': args.check_bytes}


PROGRAMS = ['tarno-vesk', 'surf', 'chromium']


def part_startup(r, args):
    reused = {}
    for kind in PROGRAMS:  # first runs create the reused profiles and warm the disk cache
        reused[kind] = r.new_root()
        res = r.startup_run(kind, reused[kind], 1)
        log('warm-up %s: %s' % (kind, res.get('startup_s', res.get('error'))))
    rounds = []
    for i in range(args.startup_runs or args.runs):
        order = PROGRAMS[i % 3:] + PROGRAMS[:i % 3]
        this = {}
        for profile in ('fresh', 'reused'):
            for kind in order:
                root = r.new_root() if profile == 'fresh' else reused[kind]
                res = r.startup_run(kind, root, args.idle_wait)
                if profile == 'fresh':
                    shutil.rmtree(root, ignore_errors=True)
                res.pop('processes', None) if profile == 'reused' else None
                this['%s/%s' % (kind, profile)] = res
                log('round %d %s/%s: start-up %s s, PSS %s KiB' % (
                    i + 1, kind, profile, fmt(res.get('startup_s')), res.get('pss_kib')))
        rounds.append(this)
    for root in reused.values():
        shutil.rmtree(root, ignore_errors=True)
    return {'rounds': rounds, 'idle_wait_s': args.idle_wait}


def phases_once(r, args, root):
    """One start of the experimental build with its start-up trace: each step's time from
    just before the spawn, in seconds, and the start-up as the other runs measure it."""
    run = uuid.uuid4().hex
    url = '%s/start.html?run=%s' % (r.base_url, run)
    log_path = os.path.join(root, 'tarno-vesk.log')
    if os.path.exists(log_path):
        os.remove(log_path)
    proc, start = r.launch('tarno-vesk', url, root, {'TV_EXP_START_TRACE': '1'},
                           args.experimental)
    try:
        event = EVENTS.wait('loaded', run, 90)
        if event is None:
            return {'error': 'no load event within 90 s'}
        time.sleep(0.3)
        phases = {}
        with open(log_path, errors='replace') as f:
            for line in f:
                words = line.split()
                if len(words) == 3 and words[0] == 'tv-start' and words[1] not in phases:
                    phases[words[1]] = int(words[2]) / 1e6 - start
        return {'startup_s': event['mono'] - start, 'phases': phases}
    finally:
        r.stop(proc)


def part_startup_phases(r, args):
    """Where start-up goes, fresh and reused profiles side by side, interleaved."""
    if not args.experimental:
        return {'skipped': 'no experimental build'}
    reused = r.new_root()
    phases_once(r, args, reused)  # makes the reused profile
    runs = {'fresh': [], 'reused': []}
    for i in range(args.runs):
        for profile in (('fresh', 'reused') if i % 2 == 0 else ('reused', 'fresh')):
            root = r.new_root() if profile == 'fresh' else reused
            res = phases_once(r, args, root)
            if profile == 'fresh':
                shutil.rmtree(root, ignore_errors=True)
            log('start-up phases, run %d %s: %s' % (i + 1, profile, res.get('phases',
                                                                             res.get('error'))))
            runs[profile].append(res)
    shutil.rmtree(reused, ignore_errors=True)
    return runs


def fmt(v):
    return '%.3f' % v if isinstance(v, float) else str(v)


IDLE_VARIANTS = [('as shipped', {}),
                 ('WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1',
                  {'WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR': '1'})]


def idle_once(r, url, env_extra):
    root = r.new_root()
    proc, _ = r.launch('tarno-vesk', url, root, env_extra)
    try:
        # Start-up costs seconds of CPU here (shader compilation on software GL): wait until
        # the tree has been quiet (<= 2 ticks a second) for 3 s, 40 s at most.
        quiet, waited, last = 0, 0, None
        while quiet < 3 and waited < 40:
            now = sum(t for _, t in cpu_ticks(tree_pids(proc.pid)).values())
            quiet = quiet + 1 if last is not None and now - last <= 2 else 0
            last = now
            time.sleep(1)
            waited += 1
        first = cpu_ticks(tree_pids(proc.pid))
        time.sleep(10)
        second = cpu_ticks(tree_pids(proc.pid))
        shell = second.get(proc.pid, (None, 0))[1] - first.get(proc.pid, (None, 0))[1]
        per = {}
        for pid, (comm, ticks) in second.items():
            per['%s[%d]' % (comm, pid)] = ticks - first.get(pid, (comm, 0))[1]
        return {'shell_ticks': shell, 'tree_ticks': sum(per.values()), 'per_process': per,
                'settle_s': waited}
    finally:
        r.stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def part_idle(r, args):
    demo = 'file://' + os.path.join(REPO, 'data', 'demo', 'index.html')
    runs = {name: [] for name, _ in IDLE_VARIANTS}
    for i in range(args.idle_runs):
        for name, env in (IDLE_VARIANTS if i % 2 == 0 else IDLE_VARIANTS[::-1]):
            res = idle_once(r, demo, env)
            runs[name].append(res)
            log('idle run %d (%s): shell %d ticks, tree %d ticks' % (
                i + 1, name, res['shell_ticks'], res['tree_ticks']))
    return {'runs': runs['as shipped'], 'variants': runs, 'clk_tck': CLK_TCK, 'window_s': 10}


def part_breakdown(r, args):
    root = r.new_root()
    try:
        res = r.startup_run('tarno-vesk', root, args.idle_wait, keep=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return res


# Each variant: (name, program, environment, binary: None = release build, 'exp' = patched).
VARIANTS = [
    ('baseline', 'tarno-vesk', {}, 'exp'),
    # The GPU paths forced: GTK's GL renderer and WebKit's compositing, as the program did on
    # every machine before it chose software rendering where there is no GPU render node.
    # A GDK_DEBUG set, even empty, keeps the program from turning GTK's OpenGL off.
    ('GL paths forced (GSK_RENDERER=gl, acceleration ALWAYS)', 'tarno-vesk',
     {'GSK_RENDERER': 'gl', 'TV_EXP_HW_ACCEL': 'always', 'GDK_DEBUG': ''}, 'exp'),
    ('OpenGL set up by GTK though unused (GDK_DEBUG empty)', 'tarno-vesk', {'GDK_DEBUG': ''},
     'exp'),
    ('GSK_RENDERER=cairo', 'tarno-vesk', {'GSK_RENDERER': 'cairo'}, 'exp'),
    ('GSK_RENDERER=ngl', 'tarno-vesk', {'GSK_RENDERER': 'ngl', 'GDK_DEBUG': ''}, 'exp'),
    ('WEBKIT_DISABLE_COMPOSITING_MODE=1', 'tarno-vesk', {'WEBKIT_DISABLE_COMPOSITING_MODE': '1'},
     'exp'),
    ('hardware acceleration NEVER', 'tarno-vesk', {'TV_EXP_HW_ACCEL': 'never'}, 'exp'),
    ('GSK cairo + hardware acceleration NEVER', 'tarno-vesk',
     {'GSK_RENDERER': 'cairo', 'TV_EXP_HW_ACCEL': 'never'}, 'exp'),
    ('cache model DOCUMENT_VIEWER', 'tarno-vesk', {'TV_EXP_CACHE_MODEL': 'document-viewer'}, 'exp'),
    ('page cache off', 'tarno-vesk', {'TV_EXP_NO_PAGE_CACHE': '1'}, 'exp'),
    ('memory limit 128 MiB', 'tarno-vesk', {'TV_EXP_MEMORY_LIMIT_MIB': '128'}, 'exp'),
    ('surf baseline', 'surf', {}, None),
    ('surf WEBKIT_DISABLE_COMPOSITING_MODE=1', 'surf', {'WEBKIT_DISABLE_COMPOSITING_MODE': '1'},
     None),
]


def part_experiments(r, args):
    if not args.experimental:
        return {'skipped': 'no experimental build'}
    rounds = []
    for i in range(args.runs):
        order = VARIANTS[i % len(VARIANTS):] + VARIANTS[:i % len(VARIANTS)]
        this = {}
        for name, kind, env, binary in order:
            root = r.new_root()
            res = r.startup_run(kind, root, args.experiment_idle_wait, env,
                                args.experimental if binary == 'exp' else None)
            shutil.rmtree(root, ignore_errors=True)
            res.pop('processes', None)
            this[name] = res
            log('experiment round %d %s: start-up %s s, PSS %s KiB' % (
                i + 1, name, fmt(res.get('startup_s')), res.get('pss_kib')))
        rounds.append(this)
    return {'rounds': rounds, 'variants': [[v[0], v[1], v[2]] for v in VARIANTS],
            'idle_wait_s': args.experiment_idle_wait}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', required=True)
    ap.add_argument('--program', required=True)
    ap.add_argument('--experimental')
    ap.add_argument('--units', type=int, default=0)
    ap.add_argument('--backup-sha256', default='')
    ap.add_argument('--large-bytes', type=int, default=0)
    ap.add_argument('--units-100mb', type=int, default=0)
    ap.add_argument('--backup-100mb-sha256', default='')
    ap.add_argument('--units-300mb', type=int, default=0)
    ap.add_argument('--backup-300mb-sha256', default='')
    ap.add_argument('--frame-runs', type=int, default=5)
    ap.add_argument('--stall-runs', type=int, default=3)
    ap.add_argument('--copy-frame-runs', type=int, default=3)
    ap.add_argument('--check-count', type=int, default=20)
    ap.add_argument('--check-bytes', type=int, default=16 << 20)
    # Tab presses from where the backups window puts the keyboard's focus to «بررسی نسخه‌ها».
    ap.add_argument('--check-tabs', type=int, default=3)
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--list-count', type=int, default=5000)
    # The peers' start-up varies more than ours (chromium's with a kept profile from 0.36 to
    # 0.59 s on the 2-core bench machine): its comparison takes more rounds than the rest.
    ap.add_argument('--startup-runs', type=int, default=0)
    ap.add_argument('--e2e-runs', type=int, default=7)
    ap.add_argument('--idle-runs', type=int, default=3)
    ap.add_argument('--e2e-stage-runs', type=int, default=2)
    ap.add_argument('--idle-wait', type=float, default=5.0)
    ap.add_argument('--experiment-idle-wait', type=float, default=3.0)
    ap.add_argument('--parts',
                    default='e2e,e2e_stages,e2e_large,frames,backups_list,copy_frames,stalls,'
                            'startup,startup_phases,idle,breakdown,experiments')
    args = ap.parse_args()
    args.program = os.path.abspath(args.program)
    if args.experimental:
        args.experimental = os.path.abspath(args.experimental)

    results = {}
    if os.path.exists(args.out):
        with open(args.out) as f:
            results = json.load(f)
    server, base_url = start_server()
    xvfb, display = start_xvfb()
    tmp_root = tempfile.mkdtemp(prefix='tv-bench-')
    log('Xvfb on %s, pages at %s, temporary folders in %s' % (display, base_url, tmp_root))
    try:
        r = Runner(args, display, base_url, tmp_root)
        results['sandbox_disabled'] = bool(r.extra_env)
        for part in args.parts.split(','):
            log('part', part)
            t = time.monotonic()
            results[part] = globals()['part_' + part](r, args)
            results[part]['elapsed_s'] = time.monotonic() - t
            with open(args.out, 'w') as f:
                json.dump(results, f, indent=1)
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=5)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        server.shutdown()
        shutil.rmtree(tmp_root, ignore_errors=True)


if __name__ == '__main__':
    main()
