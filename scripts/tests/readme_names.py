"""Every program and library the README names is one the build makes.

Usage: readme_names.py README BUILD_DIR [--expect-fail EXTRA_TEXT]

A name is a word written with a capital letter (CamelCase names such as ZVNet, and
plain ones such as Rigsmith; at a sentence's start only a word the README never
writes in lower case) or a `lib...` file name. Each must be
a program or shared library found in the build tree, or one of the outside names
below (tools, device families, words of the client's own pages). With --expect-fail
the README gets EXTRA_TEXT appended and the check must find a name it cannot place:
that proves the check fails on a name the build does not make.
"""
import os
import re
import subprocess
import sys

# Names of things the suite does not build: outside tools and libraries, device
# families and vendors, and ordinary words that stand capitalised in the README.
OUTSIDE = {
    # tools, libraries and systems of others
    'AddressSanitizer', 'ThreadSanitizer', 'UndefinedBehaviorSanitizer', 'LeakSanitizer',
    'Debian', 'Linux', 'FFmpeg', 'Qt', 'Quick', 'Xvfb', 'Mesa', 'OpenGL', 'GStreamer',
    'PulseAudio',
    # device families and vendors whose own libraries are not ours
    'Optrinet', 'HiSilicon', 'Huawei', 'TUTK',
    # words, units and test output
    'DVRs', 'IPv4', 'IP-channel', 'KiB', 'Wi-Fi', 'Done', 'Suite', 'Case', 'Test',
    'libFuzzer', 'What', 'Six', 'Basic', 'Digest',
}


def built_names(build_dir):
    programs, libraries = set(), set()
    for root, dirs, files in os.walk(build_dir):
        dirs[:] = [d for d in dirs if d != 'CMakeFiles']
        for name in files:
            path = os.path.join(root, name)
            if name.endswith('.so') and name.startswith('lib'):
                libraries.add(name[3:-3])
            elif os.access(path, os.X_OK) and not os.path.islink(path):
                with open(path, 'rb') as f:
                    if f.read(4) == b'\x7fELF':
                        programs.add(name)
    return programs, libraries


def test_suites(build_dir):
    # The README may name a suite of tests (ClientPages): one that ctest knows.
    out = subprocess.run(['ctest', '--test-dir', build_dir, '-N'], capture_output=True,
                         text=True, timeout=120).stdout
    return {re.split(r'[.#]', m)[0] for m in re.findall(r'Test +#\d+: (\S+)', out)}


def named_in(text):
    text = re.sub(r'!\[[^\]]*\]\([^)]*\)', ' ', text)  # pictures
    text = re.sub(r'"[^"\n]*"', ' ', text)  # the client's own texts, quoted
    # Code spans that are commands or paths are left out; a one-word span is a name.
    parts = text.split('`')
    text = ''.join(p if i % 2 == 0 or not re.search(r'[\s=/]', p) else ' '
                   for i, p in enumerate(parts))
    lib = r'\blib([A-Za-z0-9_]+)\.so\b|\blib([A-Z][A-Za-z0-9_]*)\b'
    libs = {a or b for a, b in re.findall(lib, text) if 'lib' + (a or b) not in OUTSIDE}
    text = re.sub(lib, ' ', text)
    text = re.sub(r'\b\w+\.\w+\b', ' ', text)  # test names (Suite.Case) and file names
    # A capitalised word opening a sentence is a name unless the README also writes it
    # in lower case (The, Each).
    lower = set(re.findall(r'\b[a-z][a-z0-9_+\-]*\b', text))
    words = set()
    for sentence in re.split(r'(?<=[.:;!?])\s+|\n\s*\n|\n- |\n#+ |^#+ ', text):
        tokens = re.findall(r'[A-Za-z][A-Za-z0-9_+\-]*', sentence)
        for i, token in enumerate(tokens):
            if token[0].isupper() and not token.isupper() and (i or token.lower() not in lower):
                words.add(token)
    return libs, words


def unplaced(text, build_dir):
    programs, libraries = built_names(build_dir)
    suites = test_suites(build_dir)
    libs, words = named_in(text)
    missing = []
    for lib in sorted(libs):
        # A library built in variants (libVSDKSearchD, libVSDKSearchR) is named without one.
        if not any(b == lib or (b[:-1] == lib and b[-1] in 'DR') for b in libraries):
            missing.append('lib' + lib)
    for word in sorted(words):
        if word in OUTSIDE or word in programs or word in libraries or word in suites:
            continue
        missing.append(word)
    return missing


def main():
    readme, build_dir = sys.argv[1], sys.argv[2]
    with open(readme, encoding='utf-8') as f:
        text = f.read()
    if len(sys.argv) > 4 and sys.argv[3] == '--expect-fail':
        missing = unplaced(text + '\n' + sys.argv[4] + '\n', build_dir)
        if not missing:
            print('the check found nothing wrong in a README that names a program the build does not make')
            return 1
        print('refused as it should be:', ', '.join(missing))
        return 0
    missing = unplaced(text, build_dir)
    if missing:
        print('The README names programs or libraries that the build does not make:')
        for name in missing:
            print('  ' + name)
        print('Mend the README, or, for a name of an outside tool or a plain word, add it to '
              'OUTSIDE in ' + os.path.relpath(__file__))
        return 1
    print('every program and library the README names is built')
    return 0


if __name__ == '__main__':
    sys.exit(main())
