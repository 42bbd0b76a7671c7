#!/usr/bin/env python3
"""Turns the results of bench/run into a table (printed) and docs/performance.md.

    report.py RESULTS_DIR OUTPUT_MD

RESULTS_DIR holds decode.json (Google Benchmark), memory.jsonl, save.json, copy.json,
harness.json and machine.json, as bench/run leaves them.
"""
import json
import os
import statistics
import sys


def load(path, default=None):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def f(v, digits=2, unit=''):
    if v is None:
        return 'n/a'
    return ('%.' + str(digits) + 'f%s') % (v, unit)


def mib(kib):
    return None if kib is None else kib / 1024.0


def proc_name(p):
    """A process's program name, with its --type= for multi-process browsers."""
    words = (p.get('cmd') or p.get('comm') or '?').split()
    name = os.path.basename(words[0]) if words else p.get('comm', '?')
    kind = [w for w in words[1:] if w.startswith('--type=')]
    return ' '.join([name] + kind[:1])


def met(ok):
    if ok is None:
        return 'n/a'
    return 'met' if ok else '**not met**'


class Doc:
    def __init__(self):
        self.lines = []

    def add(self, *lines):
        self.lines.extend(lines)

    def table(self, header, rows):
        self.add('| ' + ' | '.join(header) + ' |', '|' + '---|' * len(header))
        for row in rows:
            self.add('| ' + ' | '.join(str(c) for c in row) + ' |')
        self.add('')


def decode_section(doc, res, summary):
    data = load(os.path.join(res, 'decode.json'))
    if not data:
        doc.add('Decoding: no results.', '')
        return
    medians = {}
    for b in data['benchmarks']:
        if b.get('aggregate_name') != 'median':
            continue
        shape, size, parser = b['run_name'].split('/')
        # Throughput of message text from wall time (SetBytesProcessed / real_time).
        real_s = b['real_time'] / 1e3  # benchmarks report milliseconds
        cpu_s = b['cpu_time'] / 1e3
        bytes_per_iter = b.get('message_bytes') or b['bytes_per_second'] * cpu_s
        medians[(shape, size, parser)] = (bytes_per_iter / real_s / 1e6,
                                          bytes_per_iter / cpu_s / 1e6, bytes_per_iter)
    rows = []
    all_ok = True
    for shape in ('shop-backup', 'ascii', 'u-escaped'):
        for size in ('1MiB', '16MiB', '64MiB'):
            ours = medians.get((shape, size, 'decode_command'))
            theirs = medians.get((shape, size, 'nlohmann'))
            if not ours or not theirs:
                continue
            ratio = ours[0] / theirs[0]
            ok = ours[0] >= 1000 and ratio >= 4
            all_ok &= ok
            rows.append([shape, size.replace('MiB', ' MiB') + ' (%s bytes)' % format(int(ours[2]), ','),
                         f(ours[0], 0), f(ours[1], 0), f(theirs[0], 0), f(ratio, 1) + 'x',
                         met(ok)])
    doc.add('### 1. Decoding a save_backup message', '',
            'MB/s of message text (10^6 bytes/s), median of 7 repetitions, Google Benchmark '
            'with random interleaving of all 18 cases in one run. Wall time is what counts; CPU '
            'time is shown beside it because the machine is shared. Goal: >= 1000 MB/s on every '
            'shape and >= 4x nlohmann/json.', '')
    doc.table(['shape', 'size', 'decode_command MB/s (wall)', '(CPU)', 'nlohmann MB/s (wall)',
               'ratio', 'goal'], rows)
    summary.append(['1 decode, all shapes and sizes', 'see table 1', '>= 1000 MB/s, >= 4x',
                    met(all_ok if rows else None)])
    worst = min(rows, key=lambda r: float(r[2])) if rows else None
    if worst:
        summary.append(['1 decode, slowest case (%s %s)' % (worst[0], worst[1].split(' (')[0]),
                        '%s MB/s, %s nlohmann' % (worst[2], worst[5]), '>= 1000 MB/s, >= 4x',
                        worst[6]])

    mem = []
    try:
        with open(os.path.join(res, 'memory.jsonl')) as fh:
            mem = [json.loads(line) for line in fh if line.strip()]
    except OSError:
        pass
    if mem:
        rows = []
        for m in mem:
            rows.append([m['shape'], m['parser'], f(m['message_bytes'] / 2**20, 1),
                         f(m['result_bytes'] / 2**20, 1), f(mib(m['extra_kib']), 1),
                         f(m['extra_kib'] * 1024 / m['message_bytes'], 2) + 'x'])
        doc.add('Peak extra memory of one decode of a 64 MiB message: growth of the peak RSS '
                '(VmHWM, reset just before) over the RSS with the message already in memory; '
                'each in a fresh process, allocations of 1 MiB and more mapped so freed memory '
                'cannot hide them. The decoded backup (the "json" value) is kept, so one copy '
                'is the floor.', '')
        doc.table(['shape', 'parser', 'message MiB', 'decoded value MiB', 'peak extra MiB',
                   'extra / message'], rows)
        ours = [m for m in mem if m['parser'] == 'decode_command']
        if ours:
            worst = max(ours, key=lambda m: m['extra_kib'] * 1024 / m['result_bytes'])
            summary.append(['1 decode peak extra memory (64 MiB)',
                            '%s MiB for a %s MiB value (%s)' % (
                                f(mib(worst['extra_kib']), 1),
                                f(worst['result_bytes'] / 2**20, 1), worst['shape']),
                            'no more than one copy', met(worst['extra_kib'] * 1024 <=
                                                         worst['result_bytes'] * 1.05 + 4 * 2**20)])


def save_section(doc, res, summary, machine):
    s = load(os.path.join(res, 'save.json'))
    if not s:
        doc.add('Save path: no results.', '')
        return None
    ok = s['ratio_median'] <= 2.0
    doc.add('### 2. The save path', '',
            'handle_command_message(temporary data dir, 64 MiB shop-backup message) against '
            'one write() of the same %s bytes plus fsync into a new file in the same folder '
            '(%s, the file system of /tmp), %d rounds A B A B, files removed between runs '
            '(untimed). Decode alone is timed in the same rounds.' % (
                format(s['backup_bytes'], ','), machine.get('tmp_fs', '?'), len(s['ratio'])), '')
    doc.table(['', 'median', 'all runs'], [
        ['handle_command_message', f(s['handle_median_s'] * 1e3, 0, ' ms'),
         ', '.join(f(v * 1e3, 0) for v in s['handle_s'])],
        ['write + fsync (floor)', f(s['floor_median_s'] * 1e3, 0, ' ms'),
         ', '.join(f(v * 1e3, 0) for v in s['floor_s'])],
        ['decode_command alone', f(s['decode_median_s'] * 1e3, 0, ' ms'),
         ', '.join(f(v * 1e3, 0) for v in s['decode_s'])],
        ['ratio handle / floor (per round)', f(s['ratio_median'], 2) + 'x',
         ', '.join(f(v, 2) for v in s['ratio'])],
        ['process peak RSS (ru_maxrss, includes making the message)',
         f(mib(s['ru_maxrss_kib']), 0, ' MiB'), ''],
        ['peak RSS during the save runs over RSS before them',
         f(mib(s['peak_during_save_kib'] - s['rss_before_save_kib']), 0, ' MiB'),
         'message %s MiB' % f(s['message_bytes'] / 2**20, 1)],
    ])
    summary.append(['2 save path / write+fsync floor', f(s['ratio_median'], 2) + 'x (%s vs %s ms)' % (
        f(s['handle_median_s'] * 1e3, 0), f(s['floor_median_s'] * 1e3, 0)), '<= 2x', met(ok)])
    return s


def copy_section(doc, res, summary, machine):
    c = load(os.path.join(res, 'copy.json'))
    if not c:
        return
    ratio = c['ratio_median']
    doc.add('### 2b. A copy to the second place', '',
            '`copy_backup` (bridge/backup_copies.hpp: the backup copied under a temporary name, '
            'flushed, dropped from the page cache, read back from the disk and its SHA-256 '
            'compared with the sum kept when the backup was saved, then renamed) of a %s-byte '
            'shop backup, against `cp`, `sync` of the copy and `sha256sum` of the copy run by a '
            'shell; both in one folder on the same disk (%s, the file system of /tmp), %d rounds '
            'A B A B after an untimed one, the copy removed and everything written back '
            '(untimed) between runs, the original in the page cache for both.' % (
                format(c['backup_bytes'], ','), machine.get('tmp_fs', '?'), len(c['ratio'])), '')
    doc.table(['', 'median', 'all runs'], [
        ['copy_backup', f(c['copy_backup_median_s'] * 1e3, 0, ' ms'),
         ', '.join(f(v * 1e3, 0) for v in c['copy_backup_s'])],
        ['cp + sync + sha256sum', f(c['plain_median_s'] * 1e3, 0, ' ms'),
         ', '.join(f(v * 1e3, 0) for v in c['plain_s'])],
        ['ratio (per round)', f(ratio, 2) + 'x', ', '.join(f(v, 2) for v in c['ratio'])],
    ])
    summary.append(['2b copy to the second place / cp + sync + sha256sum',
                    '%sx (%s vs %s ms)' % (f(ratio, 2), f(c['copy_backup_median_s'] * 1e3, 0),
                                           f(c['plain_median_s'] * 1e3, 0)),
                    '<= 1.5x', met(ratio <= 1.5)])


def backups_list_section(doc, h, summary):
    b = h.get('backups_list')
    if not b or 'runs' not in b:
        return
    doc.add('### 3d. The backups window on thousands of backups', '',
            'A fresh program (release build, frame log on) on a data directory of %s small '
            'backups, each with its copy in the chosen second place, and on one of 50, '
            'interleaved; once its page has loaded, Ctrl+Shift+B is typed with xdotool. The '
            'frame log (src/ui/window/frame_log.cpp) records the window\'s action and the end '
            'of the first frame painted after the list got its rows; the key\'s time is the '
            'bench\'s own clock just before xdotool sends it. The list takes in a window\'s '
            'worth of rows a frame until GTK 4.8\'s list view has the 200 row widgets it makes, '
            'then the rest; the last column is the longest gap between the main window\'s '
            'frames (its frame log) in the 1.5 s after the list was shown, while the rest come '
            'in.' % format(b['list_count'], ','),
            '')
    rows = []
    for count, runs in sorted(b['runs'].items(), key=lambda kv: -int(kv[0])):
        ok = [r for r in runs if 'error' not in r]
        errors = [r['error'] for r in runs if 'error' in r]
        action = med([r['action_to_shown_s'] for r in ok])
        key = med([r['key_to_shown_s'] for r in ok])
        rows.append([format(int(count), ','), '%s ms' % ms(action),
                     ', '.join(ms(r['action_to_shown_s']) for r in ok) +
                     ('; failed: %s' % errors if errors else ''),
                     '%s ms' % ms(key), ', '.join(ms(r['key_to_shown_s']) for r in ok),
                     '%s ms' % ms(med([r.get('max_frame_gap_after_s') for r in ok])),
                     ', '.join(ms(r.get('max_frame_gap_after_s')) for r in ok)])
        if int(count) == b['list_count']:
            summary.append(['3d backups window, %s backups: action to list shown' %
                            format(int(count), ','),
                            '%s ms (from the key %s ms)' % (ms(action), ms(key)), '<= 300 ms',
                            met(action is not None and action <= 0.300)])
    doc.table(['backups', 'action to list shown (median)', 'runs', 'key to list shown (median)',
               'runs', 'longest frame gap in the 1.5 s after (median)', 'runs'], rows)


def copy_frames_section(doc, h, summary):
    c = h.get('copy_frames')
    if not c or 'runs' not in c:
        return
    doc.add('### 3e. The window\'s frames while a backup is copied and while the backups are '
            'checked', '',
            'The frame log of 3c, the page\'s bar moving all along. Copy: a fresh program with '
            'the second place chosen before the start (`webview2/backup-copy.json`) saves the '
            '64 MiB backup of 3c; a run\'s figure is the longest gap between frames from the '
            'moment the backup\'s file is in backups/ until its copy has its name in the second '
            'place (the file work writes it, flushes it, drops it from the page cache, reads it '
            'back and compares its SHA-256 meanwhile); both files checked. Check: a fresh '
            'program on %d backups of %s MiB, each with its copy, none of them in the page '
            'cache; the backups window is opened with Ctrl+Shift+B and «بررسی نسخه‌ها» pressed '
            'from the keyboard (xdotool); the figure is the longest gap from the check\'s start '
            'to its reply in the window (both moments in the frame log). "idle" is the longest '
            'gap in a still stretch just before, the machine\'s own noise. Runs interleaved, '
            'median quoted.' % (c['check_count'], f(c['check_bytes'] / 1048576, 0)), '')
    rows = []
    for name, runs in c['runs'].items():
        ok = [r for r in runs if 'error' not in r]
        errors = [r['error'] for r in runs if 'error' in r]
        gap = med([r['max_frame_gap_s'] for r in ok])
        took = med([r.get('copy_s', r.get('check_s')) for r in ok])
        checked = [r for r in ok if 'copy_identical' in r]
        right = 'n/a' if not checked else 'yes' if all(
            r['identical_to_generator'] and r['copy_identical'] for r in checked) else '**no**'
        rows.append([name, '%s ms' % ms(gap),
                     ', '.join(ms(r['max_frame_gap_s']) for r in ok) +
                     ('; failed: %s' % errors if errors else ''),
                     '%s ms' % ms(med([r.get('idle_max_frame_gap_s') for r in ok])),
                     f(took, 2, ' s'), right if ok else '**no**', '<= 50 ms'])
        what = {'copy 64 MiB': 'a 64 MiB backup is copied to the second place',
                'check': '«بررسی نسخه‌ها» checks %d backups of %s MiB and their copies' % (
                    c['check_count'], f(c['check_bytes'] / 1048576, 0))}.get(name, name)
        summary.append(['3e longest gap between frames while %s' % what, '%s ms' % ms(gap),
                        '<= 50 ms', met(gap is not None and gap <= 0.050)])
    doc.table(['work', 'longest frame gap (median)', 'runs', 'idle (median)', 'took (median)',
               'files right', 'goal'], rows)
    shares = [r for r in c['runs'].get('check', []) if 'main_thread_cpu_check' in r]
    if shares:
        doc.add('The main thread\'s CPU time, as a share of one core (median): %s during the '
                'check against %s in the second before it, while the page\'s bar alone moved: '
                'what the check asks of the main loop besides drawing.' % (
                    f(med([r['main_thread_cpu_check'] for r in shares])),
                    f(med([r['main_thread_cpu_still'] for r in shares]))))


def ms(seconds, digits=0):
    return f(seconds * 1e3 if seconds is not None else None, digits)


def e2e_section(doc, h, save, summary, res):
    e = h.get('e2e')
    if not e:
        return
    runs = [r for r in e['runs'] if 'error' not in r]
    errors = [r['error'] for r in e['runs'] if 'error' in r]
    if not runs:
        doc.add('### 3. End to end', '', 'No successful run: %s' % errors, '')
        return
    e2e = med([r['e2e_s'] for r in runs])
    page = med([r['page_call_s'] for r in runs])
    share = save['handle_median_s'] / e2e if save and e2e else None
    rss = [med([r['shell_rss_kib'][i] for r in runs]) for i in range(3)]
    pss = [med([r['shell_pss_kib'][i] for r in runs]) for i in range(3)]
    tree = [med([r['tree_pss_kib'][i] for r in runs]) for i in range(3)]
    back = med([r['shell_rss_kib'][2] / r['shell_rss_kib'][0] for r in runs])
    back_pss = med([r['shell_pss_kib'][2] / r['shell_pss_kib'][0] for r in runs])
    identical = all(r['identical_to_generator'] for r in runs)
    backup_bytes = med([r['file_bytes'] for r in runs])

    # The floor, stage by stage: the page's two JSON.stringify in the program's own engine
    # (bench/web/floor.html, interleaved with the e2e runs), and the program's share measured
    # by bench_tools floor in the same run.
    floor_page = [r for r in e.get('floor', []) if 'error' not in r]
    native = load(os.path.join(res, 'floor.json'), {})
    stages = [
        ('the page\'s own `JSON.stringify(backup)`', med([r['page'] for r in floor_page]),
         'page, in the program\'s engine'),
        ('the bridge\'s `JSON.stringify({cmd, json})`', med([r['bridge'] for r in floor_page]),
         'page, in the program\'s engine'),
        ('one conversion to UTF-8 (`jsc_value_to_string_as_bytes` of the whole message)',
         native.get('convert_median_s'), 'the engine\'s library, in a process of its own'),
        ('one copy of the UTF-8 message from another process', native.get('copy_median_s'),
         'a socket between two processes'),
        ('decoding (`decode_command`)', native.get('decode_median_s'), 'the program\'s decoder'),
        ('writing and flushing the file (`write_backup_file`)', native.get('write_median_s'),
         'the program\'s file write'),
    ]
    have_floor = all(v is not None for _, v, _ in stages)
    floor = sum(v for _, v, _ in stages) if have_floor else None
    ratio = e2e / floor if floor else None
    ratios = []
    for i, r in enumerate(runs):  # each run against the floor of its own round where there is one
        if floor:
            ratios.append(r['e2e_s'] / floor)

    doc.add('### 3. End to end: the real program saves a 64 MiB backup', '',
            'The page (bench/web/e2e.html, served from 127.0.0.1) builds the shop backup object '
            'with the same generator, records Date.now() and calls saveBackup(object); the bench '
            'polls backups/ every 2 ms for tarno-vesk-backup-*.json (it appears only complete, '
            'by rename). Fresh program and data dir each run; %d runs, median, interleaved with '
            'runs of the floor page. Written file identical to the C++ generator\'s text in every '
            'run: %s.%s' % (
                len(runs), 'yes' if identical else '**no**',
                (' Failed runs: %s.' % errors) if errors else ''), '')
    doc.add('**The floor**, each unavoidable stage measured on its own in this run (medians): '
            'what a save cannot do without, whatever the channel.', '')
    rows = [[name, ms(v), how] for name, v, how in stages]
    rows.append(['**floor**', '**%s**' % ms(floor), 'sum'])
    encode = med([r['encode'] for r in floor_page])
    rows.append(['(for comparison: the page\'s `TextEncoder.encodeInto` of the message)',
                 ms(encode), 'not in the floor'])
    doc.table(['stage', 'ms', 'measured'], rows)

    st = [r for r in h.get('e2e_stages', {}).get('runs', []) if 'trace' in r]
    doc.add('**The program now**, stage by stage (experimental build\'s trace, %d runs, '
            'median; times from the page\'s call):' % len(st), '')
    rows = []
    if st:
        first = med([r['trace']['first_piece_s'] for r in st])
        last = med([r['trace']['last_piece_s'] for r in st])
        handler = med([r['trace']['handler_s'] for r in st])
        convert = med([r['trace']['convert_s'] for r in st])
        rows += [
            ['the two `JSON.stringify`, until the first piece reaches the program',
             ms(first), ''],
            ['the pieces carried and converted, until the last is in the program\'s memory',
             ms(last - first if first is not None and last is not None else None),
             'of which converting pieces on the main loop: %s ms' % ms(convert)],
            ['`handle_command_message` (decoding straight into the file, flushing, renaming)',
             ms(handler), 'on the main loop, as before'],
            ['**page call to file in place** (same runs)',
             ms(med([r['e2e_s'] for r in st])), ''],
        ]
    rows += [
        ['**page call to file in place** (release build, %d runs)' % len(runs), ms(e2e),
         ', '.join(ms(r['e2e_s']) for r in runs)],
        ['of which the page\'s saveBackup call (two JSON.stringify, relay)', ms(page),
         ', '.join(ms(r['page_call_s']) for r in runs)],
        ['**ratio to the floor**', f(ratio, 2) + 'x', 'per run: ' + ', '.join(
            f(x, 2) for x in ratios)],
    ]
    doc.table(['stage', 'ms', 'notes'], rows)

    growth = [r.get('main_peak_growth_kib') for r in runs]
    growth = [g for g in growth if g is not None]
    growth_ratio = med([g * 1024 / backup_bytes for g in growth]) if growth else None
    growth_max = max(g * 1024 / backup_bytes for g in growth) if growth else None
    stalls = [r['trace']['max_stall_s'] for r in st]
    stall = max(stalls) if stalls else None
    rows = [
        ['main process peak memory growth during the save (VmHWM over RSS before the call)',
         '%s MiB (%sx the backup)' % (f(mib(med(growth)), 0), f(growth_ratio, 2)),
         'runs: ' + ', '.join('%s' % f(mib(g), 0) for g in growth)],
        ['main loop\'s longest stall while the text arrives (1 ms timer, experimental build)',
         '%s ms' % ms(stall), 'runs: ' + ', '.join(ms(x) for x in stalls)],
        ['the command\'s own handling on the main loop, apart',
         '%s ms' % ms(med([r['trace']['handler_s'] for r in st])) if st else 'n/a', ''],
        ['own share: item 2\'s handle_command_message median / e2e median',
         f(share * 100 if share else None, 1, ' %'), ''],
        ['shell RSS before / right after / 10 s after',
         ' / '.join(f(mib(v), 0) for v in rss) + ' MiB',
         'after 10 s: %s of before' % f(back * 100, 1, ' %')],
        ['shell PSS before / right after / 10 s after',
         ' / '.join(f(mib(v), 0) for v in pss) + ' MiB',
         'after 10 s: %s of before' % f(back_pss * 100, 1, ' %')],
        ['whole tree PSS before / right after / 10 s after',
         ' / '.join(f(mib(v), 0) for v in tree) + ' MiB', ''],
    ]
    large = [r for r in h.get('e2e_large', {}).get('runs', []) if 'error' not in r]
    large_ratio = None
    if large:
        r = large[0]
        g = r.get('main_peak_growth_kib')
        large_ratio = g * 1024 / r['file_bytes'] if g else None
        rows.append(['a backup of %s MiB (%s records, mostly Persian): page call to file in '
                     'place' % (f(r['file_bytes'] / 2**20, 0),
                                format(h['e2e_large'].get('records', 0), ',')),
            f(r['e2e_s'], 2, ' s'), 'identical to the generator\'s text: %s' % (
                'yes' if r['identical_to_generator'] else '**no**')])
        rows.append(['its main process peak memory growth',
                     '%s MiB (%sx the backup)' % (f(mib(g), 0), f(large_ratio, 2)), ''])
    elif h.get('e2e_large'):
        rows.append(['a backup of 512 MiB', 'failed', str(
            [r.get('error') for r in h['e2e_large'].get('runs', [])] or h['e2e_large'])])
    doc.table(['', 'figure', 'runs'], rows)

    summary.append(['3 end to end, 64 MiB / floor of the same run',
                    '%s (%s vs %s ms)' % (f(ratio, 2) + 'x', ms(e2e), ms(floor)), '<= 1.3x',
                    met(ratio is not None and ratio <= 1.3)])
    summary.append(['3 main process peak growth / backup size (64 MiB)',
                    '%sx median (worst run %sx)' % (f(growth_ratio, 2), f(growth_max, 2)),
                    '<= 2.5x', met(growth_ratio is not None and growth_ratio <= 2.5)])
    summary.append(['3 main loop longest stall while the text arrives',
                    '%s ms (handling apart: %s ms)' % (
                        ms(stall), ms(med([r['trace']['handler_s'] for r in st])) if st else 'n/a'),
                    '<= 150 ms', met(stall is not None and stall <= 0.150)])
    summary.append(['3 backup of 512 MiB saved intact, growth / size',
                    ('%s, %sx' % ('intact' if large[0]['identical_to_generator'] else '**not intact**',
                                  f(large_ratio, 2))) if large else 'failed',
                    'intact, <= 2.5x',
                    met(bool(large) and large[0]['identical_to_generator'] and
                        large_ratio is not None and large_ratio <= 2.5)])
    summary.append(['3 own share of end to end', f(share * 100 if share else None, 1, ' %'),
                    '<= 25 %', met(share is not None and share <= 0.25)])
    summary.append(['3 shell RSS 10 s after save / before', f(back * 100, 1, ' %') +
                    ' (PSS %s)' % f(back_pss * 100, 1, ' %'), 'within 10 %',
                    met(back <= 1.10 and back_pss <= 1.10)])


def frames_section(doc, h, summary):
    fr = h.get('frames')
    if not fr:
        return
    goals = {'64 MiB': 0.050, '300 MiB': 0.100, '10,000 small': 0.100}
    doc.add('### 3c. The window\'s frames while backups are saved', '',
            'The release build with `TARNO_VESK_FRAME_LOG` set (src/ui/window/frame_log.cpp) '
            'asks for a frame on every refresh and logs when each one begins; the page '
            '(bench/web/e2e.html with animate=1) keeps a bar moving all along. A run\'s figure is '
            'the longest gap between two frames from the page\'s call until a second after the '
            'last file is in place; "idle" is the same in the 1.5 s before the call, the '
            'machine\'s own noise. 64 MiB and 300 MiB: the shop backup whose message is that '
            'long, checked byte for byte; 10,000 small: saveBackup called 10,000 times in a row, '
            'every one checked in backups/. Runs interleaved, median quoted. The main loop\'s '
            '1 ms timer of 3b runs at the priority of the program\'s own work and so cannot see '
            'that work keeping GTK from drawing; the frames can.', '')
    rows = []
    for name, runs in fr['runs'].items():
        ok = [r for r in runs if 'error' not in r]
        errors = [r['error'] for r in runs if 'error' in r]
        gap = med([r['max_frame_gap_s'] for r in ok])
        checked = all(r.get('identical_to_generator', r.get('all_saved')) for r in ok)
        rows.append([name, '%s ms' % ms(gap),
                     ', '.join(ms(r['max_frame_gap_s']) for r in ok) +
                     ('; failed: %s' % errors if errors else ''),
                     '%s ms' % ms(med([r['idle_max_frame_gap_s'] for r in ok])),
                     f(med([r['saved_s'] for r in ok]), 2, ' s'),
                     'yes' if ok and checked else '**no**', '<= %d ms' % (goals[name] * 1000)])
        summary.append(['3c longest gap between frames, %s' % name, '%s ms' % ms(gap),
                        '<= %d ms' % (goals[name] * 1000),
                        met(gap is not None and gap <= goals[name])])
    doc.table(['backup', 'longest frame gap (median)', 'runs', 'idle (median)',
               'call to last file in place', 'files right', 'goal'], rows)


def stalls_section(doc, h, summary):
    st = h.get('stalls')
    if not st:
        return
    if 'skipped' in st:
        doc.add('### 3b. The main loop while backups are saved', '', 'Skipped: %s.' % st['skipped'],
                '')
        return
    many = [r for r in st.get('many', []) if 'error' not in r]
    large = [r for r in st.get('large', []) if 'error' not in r and 'max_stall_s' in r]
    errors = [r['error'] for r in st.get('many', []) + st.get('large', []) if 'error' in r]
    doc.add('### 3b. The main loop while backups are saved', '',
            'The experimental build (bench/experiments/apply_switches.py) runs a 1 ms timer on '
            'the main loop and reports the longest gap between its ticks every 200 ms; the '
            'longest gap from the page\'s first call until a second after the last file is in '
            'place is the run\'s longest stall; the median over runs is quoted, every run shown. '
            '10,000 small backups: bench/web/e2e.html calls '
            'saveBackup 10,000 times in a row; done when all 10,000 files are in backups/. '
            'About 100 MB: the shop backup of bench/web/e2e.html at that size. Goal: at most '
            '100 ms each. The timer runs at the default priority, between the slices of the '
            'program\'s own work, so it does not see that work keep GTK from drawing: 3c '
            'measures the frames themselves.%s' % ((' Failed runs: %s.' % errors) if errors else ''),
            '')
    # Each run's longest stall; the median over runs is quoted, as everywhere in this report.
    many_stall = med([r.get('max_stall_s') for r in many])
    large_stall = med([r['max_stall_s'] for r in large])
    rows = [
        ['10,000 small backups: longest stall', '%s ms' % ms(many_stall),
         'runs: ' + ', '.join(ms(r.get('max_stall_s')) for r in many)],
        ['10,000 small backups: page\'s first call to all files in place',
         f(med([r['saved_s'] for r in many]), 2, ' s'),
         'runs: ' + ', '.join(f(r['saved_s'], 2) for r in many)],
        ['10,000 small backups: the page\'s 10,000 calls',
         '%s ms' % ms(med([r.get('page_calls_s') for r in many])), ''],
    ]
    if large:
        rows += [
            ['backup of %s MB: longest stall' % f(large[0]['file_bytes'] / 1e6, 0),
             '%s ms' % ms(large_stall), 'runs: ' + ', '.join(ms(r['max_stall_s']) for r in large)],
            ['backup of %s MB: page call to file in place' % f(large[0]['file_bytes'] / 1e6, 0),
             f(med([r['e2e_s'] for r in large]), 2, ' s'), 'identical to the generator\'s '
             'text: %s' % ('yes' if all(r['identical_to_generator'] for r in large) else '**no**')],
        ]
    doc.table(['', 'figure', 'runs'], rows)
    summary.append(['3b main loop longest stall, 10,000 small backups in a row',
                    '%s ms' % ms(many_stall), '<= 100 ms',
                    met(many_stall is not None and many_stall <= 0.100)])
    summary.append(['3b main loop longest stall, a backup of about 100 MB',
                    '%s ms' % ms(large_stall), '<= 100 ms',
                    met(large_stall is not None and large_stall <= 0.100)])


def startup_phases_section(doc, h):
    p = h.get('startup_phases')
    if not p or 'skipped' in p:
        return
    profiles = [k for k in ('fresh', 'reused') if p.get(k)]
    names = []
    for k in profiles:
        for r in p[k]:
            for name, t in sorted(r.get('phases', {}).items(), key=lambda kv: kv[1]):
                if name not in names:
                    names.append(name)
    rows = []
    for name in names:
        row = [name]
        for k in profiles:
            row.append(ms(med([r['phases'].get(name) for r in p[k] if 'phases' in r])))
        rows.append(row)
    rows.append(['**page\'s load event reaches the bench**'] + [
        '**%s**' % ms(med([r.get('startup_s') for r in p[k]])) for k in profiles])
    doc.add('Where our start-up goes (experimental build\'s trace, %s runs each, profiles '
            'interleaved; ms from just before the spawn, medians). main: the program\'s own code '
            'starts (before it, the system loads the libraries); data-dir, instance-claimed, '
            'address: the data directory made private, the claim on it, the address read; '
            'display: GTK is up; web-context, engine: the engine made (WebKit sets up its '
            'display connection here); web-view, page-requested: the page made and its '
            'services attached, its address asked for (the engine\'s processes start from '
            'here); activate, libadwaita, window-shown: libadwaita, the window, shown; load-*: '
            'the first page\'s load events.' % len(p[profiles[0]]), '')
    doc.table(['step'] + profiles, rows)


def startup_section(doc, h, summary):
    s = h.get('startup')
    if not s:
        return
    rounds = s['rounds']
    doc.add('### 4. Start-up and idle memory against peers', '',
            'Same page (bench/web/start.html, fetches /loaded on its load event) on 127.0.0.1, '
            'same Xvfb screen. Start-up: from just before spawn to the /loaded request reaching '
            'the server. PSS: sum over the whole process tree (smaps_rollup), %s s after load. '
            'Runs interleaved (program order rotates each round), %d rounds; ratios are taken '
            'within a round, then the median. Fresh: new profile, HOME and XDG folders each '
            'run. Reused: the profile of an untimed first run.' % (
                f(s['idle_wait_s'], 0), len(rounds)), '')
    rows = []
    startup_median = {}  # (kind, profile): the program's median start-up
    for profile in ('fresh', 'reused'):
        for kind in ('tarno-vesk', 'surf', 'chromium'):
            key = '%s/%s' % (kind, profile)
            rs = [r[key] for r in rounds if 'startup_s' in r.get(key, {})]
            startup_median[kind, profile] = med([r['startup_s'] for r in rs])
            rows.append([profile, kind, f(startup_median[kind, profile], 2, ' s'),
                         f(mib(med([r['pss_kib'] for r in rs])), 0, ' MiB'),
                         f(mib(med([r['root_pss_kib'] for r in rs])), 0, ' MiB'), len(rs)])
    doc.table(['profile', 'program', 'start-up', 'tree PSS', 'main process PSS', 'runs'], rows)
    rows = []
    for profile in ('fresh', 'reused'):
        t_ratio, m_ratio = [], []
        for r in rounds:
            ours = r.get('tarno-vesk/%s' % profile, {})
            peers = [r.get('%s/%s' % (k, profile), {}) for k in ('surf', 'chromium')]
            peers = [p for p in peers if 'startup_s' in p]
            if 'startup_s' not in ours or not peers:
                continue
            t_ratio.append(ours['startup_s'] / min(p['startup_s'] for p in peers))
            m_ratio.append(ours['pss_kib'] / min(p['pss_kib'] for p in peers))
        t, m = med(t_ratio), med(m_ratio)
        # The same comparison between the programs' medians, beside the goal's figure: the
        # faster of two peers within each round is a lower figure than either's median.
        ours_median = startup_median['tarno-vesk', profile]
        peer_medians = [startup_median[k, profile] for k in ('surf', 'chromium')
                        if startup_median[k, profile] is not None]
        by_medians = (ours_median / min(peer_medians)
                      if ours_median is not None and peer_medians else None)
        rows.append([profile, f(t, 2) + 'x', met(t is not None and t <= 0.95),
                     f(by_medians, 2) + 'x', f(m, 2) + 'x', met(m is not None and m <= 1.0)])
        summary.append(['4 start-up / faster peer (%s profile)' % profile, f(t, 2) + 'x',
                        '<= 0.95x', met(t is not None and t <= 0.95)])
        summary.append(['4 idle tree PSS / smaller peer (%s profile)' % profile, f(m, 2) + 'x',
                        '<= 1.0x', met(m is not None and m <= 1.0)])
    doc.table(['profile', 'start-up: ours / faster peer', 'goal <= 0.95x',
               'medians: ours / faster peer\'s', 'idle PSS: ours / smaller peer',
               'goal <= 1.0x'], rows)
    # Per-process split of the fresh runs, from the median run of each program.
    rows = []
    for kind in ('tarno-vesk', 'surf', 'chromium'):
        rs = [r['%s/fresh' % kind] for r in rounds if 'processes' in r.get('%s/fresh' % kind, {})]
        if not rs:
            continue
        rs.sort(key=lambda r: r['pss_kib'])
        mid = rs[len(rs) // 2]
        parts = {}
        for p in mid['processes']:
            name = proc_name(p)
            parts[name] = parts.get(name, 0) + p['pss_kib']
        rows.append([kind, f(mib(mid['pss_kib']), 0, ' MiB'),
                     ', '.join('%s %s' % (k, f(mib(v), 0)) for k, v in
                               sorted(parts.items(), key=lambda kv: -kv[1]))])
    doc.add('Where each program\'s PSS sits (fresh profile, the median run; MiB):', '')
    doc.table(['program', 'tree PSS', 'by process'], rows)


def idle_section(doc, h, summary):
    i = h.get('idle')
    if not i:
        return
    runs = i['runs']
    shell = [r['shell_ticks'] for r in runs]
    tree = [r['tree_ticks'] for r in runs]
    doc.add('### 5. Idle CPU', '',
            'Demo page (data/demo/index.html, file://) loaded, nothing happening: once the '
            'tree has been quiet for 3 s, utime+stime from /proc/PID/stat over 10 s '
            '(1 tick = 1/%d s). %d runs.' % (i['clk_tck'], len(runs)), '')
    rows = [['shell process ticks (as shipped)', ', '.join(map(str, shell)), f(med(shell), 1)],
            ['whole tree ticks (as shipped)', ', '.join(map(str, tree)), f(med(tree), 1)]]
    for name, vr in i.get('variants', {}).items():
        if name == 'as shipped' or not vr:
            continue
        rows.append(['shell process ticks, %s' % name,
                     ', '.join(str(r['shell_ticks']) for r in vr),
                     f(med([r['shell_ticks'] for r in vr]), 1)])
        rows.append(['whole tree ticks, %s' % name,
                     ', '.join(str(r['tree_ticks']) for r in vr),
                     f(med([r['tree_ticks'] for r in vr]), 1)])
    doc.table(['', 'per run', 'median'], rows)
    summary.append(['5 idle shell CPU over 10 s', '%s ticks (runs: %s)' % (
        f(med(shell), 0), ', '.join(map(str, shell))), '0 ticks', met(max(shell) == 0)])


def breakdown_section(doc, h):
    b = h.get('breakdown')
    if not b or 'processes' not in b:
        return
    doc.add('### 6. Where the memory of our process tree goes', '',
            'One fresh run on the start-up page, %s MiB PSS in all.' % f(mib(b['pss_kib']), 0),
            '')
    doc.table(['process', 'PSS MiB', 'anon', 'file', 'shmem'], [
        [proc_name(p), f(mib(p['pss_kib']), 1), f(mib(p['pss_anon_kib']), 1),
         f(mib(p['pss_file_kib']), 1), f(mib(p['pss_shmem_kib']), 1)]
        for p in sorted(b['processes'], key=lambda p: -p['pss_kib'])])
    names = {str(p['pid']): proc_name(p) for p in b['processes']}
    for pid, maps in b.get('mappings', {}).items():
        doc.add('Biggest mappings of %s (PSS MiB): ' % names.get(pid, pid) + ', '.join(
            '%s %s' % (os.path.basename(m['mapping']) or m['mapping'], f(mib(m['pss_kib']), 1))
            for m in maps[:10]), '')


def experiments_section(doc, h, summary):
    x = h.get('experiments')
    if not x or 'rounds' not in x:
        doc.add('Experiments: %s' % (x or {}).get('skipped', 'not run'), '')
        return
    rounds = x['rounds']
    doc.add('Experiments (%d rounds, all variants interleaved, fresh profile each run, PSS '
            '%s s after load; ratios within a round against the baseline of the same program, '
            'then the median). Our variants run the experimental build (bench/experiments/'
            'apply_switches.py: environment switches only; with none set it is the release '
            'program).' % (len(rounds), f(x['idle_wait_s'], 0)), '')
    rows = []
    for name, kind, _env in x['variants']:
        base = 'baseline' if kind == 'tarno-vesk' else 'surf baseline'
        rs = [r for r in rounds if 'startup_s' in r.get(name, {}) and
              'startup_s' in r.get(base, {})]
        t = med([r[name]['startup_s'] for r in rs])
        m = med([r[name]['pss_kib'] for r in rs])
        m_root = med([r[name]['root_pss_kib'] for r in rs])
        tr = med([r[name]['startup_s'] / r[base]['startup_s'] for r in rs])
        mr = med([r[name]['pss_kib'] / r[base]['pss_kib'] for r in rs])
        mrr = med([r[name]['root_pss_kib'] / r[base]['root_pss_kib'] for r in rs])
        rows.append([name, f(t, 2, ' s'), f(tr, 2) + 'x', f(mib(m), 0, ' MiB'), f(mr, 2) + 'x',
                     f(mib(m_root), 0, ' MiB'), f(mrr, 2) + 'x', len(rs)])
    doc.table(['variant', 'start-up', 'vs baseline', 'tree PSS', 'vs baseline',
               'main process PSS', 'vs baseline', 'runs'], rows)


def machine_section(doc, m):
    doc.add('## Machine', '')
    doc.table(['', ''], [
        ['CPU', '%s, %s cores (%s)' % (m.get('cpu', '?'), m.get('cores', '?'),
                                       m.get('cpu_flags', ''))],
        ['memory', m.get('memory', '?')],
        ['kernel', m.get('kernel', '?')],
        ['Debian', m.get('debian', '?')],
        ['file system of /tmp', m.get('tmp_fs', '?')],
        ['packages', m.get('packages', '?')],
        ['load average at start', m.get('load', '?')],
        ['date (UTC)', m.get('date', '?')],
    ])


def main():
    res, out = sys.argv[1], sys.argv[2]
    machine = load(os.path.join(res, 'machine.json'), {})
    h = load(os.path.join(res, 'harness.json'), {})
    body, summary = Doc(), []
    decode_section(body, res, summary)
    save = save_section(body, res, summary, machine)
    copy_section(body, res, summary, machine)
    e2e_section(body, h, save, summary, res)
    frames_section(body, h, summary)
    stalls_section(body, h, summary)
    backups_list_section(body, h, summary)
    copy_frames_section(body, h, summary)
    startup_section(body, h, summary)
    startup_phases_section(body, h)
    idle_section(body, h, summary)
    breakdown_section(body, h)
    experiments_section(body, h, summary)

    doc = Doc()
    doc.add('# Performance of Tarno Vesk Desktop', '',
            'Written by `bench/run` (see its header for what it does and how to run it) on '
            '%s. Benchmarks, not tests: figures are printed and recorded, nothing is asserted. '
            'Absolute times drift on shared 2-core machines; every comparison is a ratio '
            'measured within one run with interleaved runs, median quoted.%s' % (
                machine.get('date', '?'),
                ' **Quick mode: fewer repetitions than the full run.**'
                if machine.get('quick') else ''), '')
    doc.add('## Summary', '')
    doc.table(['measurement', 'figure', 'goal', 'status'], summary)
    machine_section(doc, machine)
    doc.add('## Measurements', '')
    doc.lines.extend(body.lines)
    findings = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'findings.md')
    findings_text = ''
    if os.path.exists(findings):
        with open(findings) as fh:
            findings_text = fh.read().rstrip()
        doc.add(findings_text, '')
    text = '\n'.join(doc.lines) + '\n'
    with open(out, 'w') as fh:
        fh.write(text)
    # The table on standard output: the summary, then every measurement table.
    print('\n'.join(Doc().lines))
    print('Summary')
    for row in summary:
        print('  %-52s %-44s %-22s %s' % tuple(row))
    print()
    print('\n'.join(body.lines))
    # What stands in the way of a goal not met, and what was tried, is in the findings.
    if findings_text:
        print()
        print(findings_text)


if __name__ == '__main__':
    main()
