"""Every path and every code name a map of the tree writes in a code span is in the tree.

Usage: doc_names.py SOURCE_DIR DOC... [--expect-fail EXTRA_FILE]

A code span (`...`) without spaces is checked when it is a path (it holds a '/' or ends
in a source file's extension: it must exist, from the tree's top, from the document's
folder or from a component's folder, `*` as a wildcard, a unit without its extension) or a code name (`SdkIntegrator`,
`zvnet::conn_media`, `FFmpegCamera::playStream`: each part must be a word of some source
file, documents left out, so a name only the maps still write is found). Built files
(lib*.so) and other spans (options, texts) are left alone. With --expect-fail the first
document gets the text of EXTRA_FILE (a document, so its names are no source of words)
appended and every span of it must be refused: that proves the check fails on a moved
file or a renamed class.
"""
import glob
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.h', '.c', '.py', '.txt', '.cmake', '.qml', '.js', '.map', '.sh',
                   '.qrc', '.in', '.md')
# Words are read from these (documents are not sources of names).
WORD_SUFFIXES = tuple(s for s in SOURCE_SUFFIXES if s != '.md')
IDENTIFIER = re.compile(r'^~?[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)*(\(\))?$')
BUILT = re.compile(r'\.so(\.\d+)*$')
SKIPPED_DIRS = {'.git', '__pycache__'}


def source_files(root):
    for top, dirs, files in os.walk(root):
        # Build trees (build, build-asan, ...) hold copies and generated files.
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not (top == root and d.startswith('build'))
                   and not os.path.exists(os.path.join(top, d, 'CMakeCache.txt'))]
        for name in files:
            yield os.path.join(top, name)


def words_of(root):
    words = set()
    for path in source_files(root):
        if path.endswith(WORD_SUFFIXES) or os.path.basename(path) == 'CMakeLists.txt':
            with open(path, encoding='utf-8', errors='replace') as f:
                words.update(re.findall(r'[A-Za-z_][A-Za-z0-9_]*', f.read()))
    return words


def spans(text):
    text = re.sub(r'^```.*?^```', ' ', text, flags=re.S | re.M)  # fenced blocks
    return [s for s in re.findall(r'`([^`\n]+)`', text) if not re.search(r'\s', s)]


def bases(root, doc):
    out = [root, os.path.dirname(os.path.abspath(doc))]
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if os.path.isdir(folder) and name not in SKIPPED_DIRS and not name.startswith('build'):
            out.append(folder)
    out.append(os.path.join(root, 'app', 'src'))
    return out


def path_exists(span, roots):
    relative = span.rstrip('/')
    for base in roots:
        full = os.path.join(base, relative)
        if '*' in relative and glob.glob(full):
            return True
        # A unit (platform/sync) stands for its header and source.
        if any(os.path.exists(full + suffix) for suffix in ('', '.h', '.cpp')):
            return True
    return False


def refused(span, roots, words):
    span = span.rstrip(',;:.') if not span.endswith('()') else span
    if BUILT.search(span):
        return False
    if '/' in span or span.endswith(SOURCE_SUFFIXES):
        return not path_exists(span, roots)
    if IDENTIFIER.match(span):
        parts = span.replace('()', '').replace('~', '').split('::')
        return any(p not in words for p in parts)
    return False


def check(root, docs, extra=None):
    words = words_of(root)
    missing = []
    for i, doc in enumerate(docs):
        with open(doc, encoding='utf-8') as f:
            text = f.read()
        if i == 0 and extra:
            text += '\n' + extra + '\n'
        roots = bases(root, doc)
        for span in spans(text):
            if refused(span, roots, words):
                missing.append((os.path.relpath(doc, root), span))
    return missing


def main():
    args = sys.argv[1:]
    extra = None
    if '--expect-fail' in args:
        at = args.index('--expect-fail')
        with open(args[at + 1], encoding='utf-8') as f:
            extra = f.read()
        del args[at:at + 2]
    root, docs = os.path.abspath(args[0]), [os.path.join(os.path.abspath(args[0]), d) for d in args[1:]]
    missing = check(root, docs, extra)
    if extra is not None:
        wanted = spans(extra)
        found = {span for _, span in missing}
        if not wanted or any(w not in found for w in wanted):
            print('the check let pass names that are not in the tree:',
                  ', '.join(w for w in wanted if w not in found) or '(none given)')
            return 1
        print('refused as it should be:', ', '.join(wanted))
        return 0
    if missing:
        print('The maps name paths or code that the tree does not hold:')
        for doc, span in missing:
            print('  %s: %s' % (doc, span))
        print('Mend the map: write the path or name as it now stands.')
        return 1
    print('every path and name the maps write is in the tree')
    return 0


if __name__ == '__main__':
    sys.exit(main())
