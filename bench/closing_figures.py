#!/usr/bin/env python3
"""The figures the live-video targets are judged by, each the median of several runs of
its benchmark, one process a run (the memory figures need a process of their own).
Run it on an idle machine, from a release build (./test.sh's build folder):

    bench/closing_figures.py build                 # every figure, three runs each
    bench/closing_figures.py build --only on16     # one figure
    bench/closing_figures.py build --list          # the figures, their commands and targets

The live benchmark and the ZVPlay benchmark start an Xvfb of their own (Xvfb must be
installed); the on-screen runs also start mpv (Debian's mpv). The 10-minute memory run
("growth") is left out unless --long is given.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

# name: (program under the build's bench folder, benchmark filter, environment,
#        [(counter, target text)], about how long a run takes on an idle machine)
FIGURES = {
    'off1': ('client_live/bench_client_live', '^BM_ClientLive/1/', {},
             [('over_bare', '<= 0.05'), ('dropped', '0'), ('first_decoded_ms', ''), ('rss_mb_per_tile', ''),
              ('rss_peak_mb_per_tile', '')], '25 s'),
    'off16': ('client_live/bench_client_live', '^BM_ClientLive/16/', {},
              [('over_bare', '<= 0.05'), ('dropped', '0'), ('first_decoded_ms', ''), ('rss_mb_per_tile', ''),
               ('rss_peak_mb_per_tile', '')], '30 s'),
    'off48': ('client_live/bench_client_live', '^BM_ClientLive/48/', {},
              [('over_bare', ''), ('dropped', ''), ('rss_mb_per_tile', ''), ('rss_peak_mb_per_tile', '')], '45 s'),
    'on1': ('client_live/bench_client_live', '^BM_ClientLiveOnScreen/1/', {},
            [('over_mpv', '<= 0'), ('dropped', ''), ('first_drawn_ms', '< 200'), ('rss_mb_per_tile', ''),
             ('rss_peak_mb_per_tile', ''), ('rss_window_mb', ''), ('over_bare', '')], '40 s'),
    'on16': ('client_live/bench_client_live', '^BM_ClientLiveOnScreen/16/', {},
             [('over_mpv', '<= 0'), ('dropped', '0'), ('first_drawn_ms', '< 200'), ('rss_mb_per_tile', ''),
              ('rss_peak_mb_per_tile', ''), ('swaps_per_s', ''), ('over_bare', '')], '50 s'),
    'on48': ('client_live/bench_client_live', '^BM_ClientLiveOnScreen/48/', {},
             [('over_mpv', ''), ('dropped', ''), ('first_drawn_ms', ''), ('rss_mb_per_tile', ''),
              ('rss_peak_mb_per_tile', '')], '85 s'),
    'switch': ('client_live/bench_client_live', '^BM_ClientLiveSwitch/16/0/', {},
               [('to4_ms', '< 300'), ('to16_ms', '< 300'), ('to4_dropped', ''), ('to16_dropped', ''),
                ('click_first_ms', ''), ('click_all_ms', '')], '10 s'),
    'switch_midgop': ('client_live/bench_client_live', '^BM_ClientLiveSwitch/16/1/', {},
                      [('to4_ms', ''), ('to16_ms', ''), ('click_first_ms', ''), ('click_all_ms', '')], '12 s'),
    'idle': ('client_live/bench_client_live', '^BM_ClientLiveIdle/16/', {},
             [('idle_cpu_percent', '< 1'), ('swaps_per_s', '')], '20 s'),
    'growth': ('client_live/bench_client_live', '^BM_ClientLiveOnScreen/16/',
               {'CLIENT_LIVE_SECONDS': '600', 'CLIENT_LIVE_BASELINES': '0'},
               [('rss_growth_mb', 'about 0'), ('rss_mb_per_tile', ''), ('dropped', '')], '11 min'),
    'zvplay': ('zvplay_render/bench_zvplay_render', 'BM_SixteenLiveStreamsIntoWindows', {},
               [('interval_p99_ms', '< 10'), ('delay_spread_ms', ''), ('delay_p50_ms', ''), ('missing', '0'),
                ('over_bare', '')], '25 s'),
    'sealed': ('zvnet_stream/zvnet_stream_bench', '^BM_SealedEfficiency', {},
               [('sealed_efficiency', '>= 0.90'), ('clear_ns_per_byte', ''), ('sealed_ns_per_byte', ''),
                ('bare_open_ns_per_byte', '')], '5 s'),
}
LONG = {'growth'}


def command(build, name):
    program, pattern, env, _, _ = FIGURES[name]
    line = ' '.join(f'{k}={v}' for k, v in env.items())
    return f"{line + ' ' if line else ''}{os.path.join(os.path.abspath(build), 'bench', program)} --benchmark_filter='{pattern}'"


def run_once(build, name):
    """The counters of one run, and its wall seconds; None when it failed."""
    program, pattern, env, _, _ = FIGURES[name]
    with tempfile.NamedTemporaryFile(suffix='.json') as out:
        started = time.monotonic()
        done = subprocess.run([os.path.join(build, 'bench', program), f'--benchmark_filter={pattern}',
                               f'--benchmark_out={out.name}', '--benchmark_out_format=json'],
                              env={**os.environ, **env}, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, timeout=3600)
        took = time.monotonic() - started
        try:
            with open(out.name) as f:
                runs = json.load(f).get('benchmarks', [])
        except (OSError, ValueError):
            runs = []
    if done.returncode != 0 or not runs or runs[0].get('error_occurred'):
        why = runs[0].get('error_message', '') if runs else done.stderr.strip()[-300:]
        print(f'  {name}: failed ({why})', file=sys.stderr)
        return None, took
    return runs[0], took


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('build', help='the build folder')
    ap.add_argument('--runs', type=int, default=3, help='runs of each figure (the median is printed)')
    ap.add_argument('--only', action='append', choices=sorted(FIGURES), help='this figure only (repeatable)')
    ap.add_argument('--long', action='store_true', help='also the 10-minute memory run')
    ap.add_argument('--list', action='store_true', help='print the figures and their commands')
    args = ap.parse_args()
    names = args.only or [n for n in FIGURES if args.long or n not in LONG]
    if args.list:
        for n in names:
            print(f'{n} (a run takes about {FIGURES[n][4]}):\n  {command(args.build, n)}')
            for counter, target in FIGURES[n][3]:
                print(f'    {counter}' + (f'  target {target}' if target else ''))
        return 0
    failed = False
    for n in names:
        values, times = {}, []
        for _ in range(args.runs):
            run, took = run_once(args.build, n)
            times.append(took)
            if run is None:
                failed = True
                continue
            for counter, _ in FIGURES[n][3]:
                if counter in run:
                    values.setdefault(counter, []).append(float(run[counter]))
        print(f'{n}: {command(args.build, n)}  ({len(times)} runs, {statistics.median(times):.0f} s each)')
        for counter, target in FIGURES[n][3]:
            got = values.get(counter, [])
            if not got:
                print(f'  {counter:22} not printed')
                continue
            shown = ', '.join(f'{v:.3f}' for v in got)
            print(f'  {counter:22} median {statistics.median(got):10.3f}   runs {shown}' +
                  (f'   target {target}' if target else ''))
        sys.stdout.flush()
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
