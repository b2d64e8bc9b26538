#!/usr/bin/env python3
"""What a screen reader hears of the program: the program itself (bin/gatherly, in a copy of its
portable tree) runs on an X server of its own (Xvfb) with an accessibility bus (at-spi2-core) in a
private session bus (dbus-run-session), and its accessibility tree is read over AT-SPI (pyatspi), as
Orca reads it. Every interactive control on both tabs and in each dialog the walk opens (the version
notice at start, the about box, the manual, the load and save dialogs, the run question, the sheet
check's question and result, the preview, the comparison's result) must have a name with Korean in
it. A status change of the status bar (a refusal, a run's end) must reach the screen reader as a
notification.

Usage: accessibility_tree.py --program BUILD/bin/gatherly
Exits 77 (skipped) with the reason when Xvfb, the session bus, the accessibility bus or pyatspi is
missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
HANGUL = re.compile('[\uac00-\ud7a3]')


def skip(why):
    print('skipped: ' + why)
    sys.exit(SKIPPED)


def find_bus_launcher():
    for path in ('/usr/libexec/at-spi-bus-launcher', '/usr/lib/at-spi2-core/at-spi-bus-launcher'):
        if os.access(path, os.X_OK):
            return path
    return None


def outer(args):
    """Checks the tools, then runs the walk again inside a private session bus."""
    if not shutil.which('Xvfb'):
        skip('Xvfb is not installed (Debian: xvfb)')
    if not shutil.which('dbus-run-session'):
        skip('dbus-run-session is not installed (Debian: dbus-daemon)')
    if not find_bus_launcher():
        skip('the accessibility bus is not installed (Debian: at-spi2-core)')
    probe = subprocess.run([sys.executable, '-c', 'import pyatspi'], capture_output=True)
    if probe.returncode != 0:
        skip('pyatspi is not installed for %s (Debian: python3-pyatspi)' % sys.executable)
    if not os.access(args.program, os.X_OK):
        print('no program at %s' % args.program)
        return 1
    env = dict(os.environ)
    # Nothing of the caller's desktop: the walk has a bus and a display of its own.
    for key in ('DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY'):
        env.pop(key, None)
    return subprocess.run(['dbus-run-session', '--', sys.executable, os.path.abspath(__file__), '--inner',
                           '--program', os.path.abspath(args.program)], env=env, timeout=300).returncode


def start_xvfb():
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                            stdout=subprocess.PIPE)
    number = b''
    deadline = time.time() + 20
    while not number.endswith(b'\n') and time.time() < deadline:
        chunk = os.read(xvfb.stdout.fileno(), 16)
        if not chunk:
            break
        number += chunk
    display = number.decode().strip()
    socket = '/tmp/.X11-unix/X' + display
    while display and xvfb.poll() is None and not os.path.exists(socket) and time.time() < deadline:
        time.sleep(0.1)
    if not display or xvfb.poll() is not None:
        if xvfb.poll() is None:
            xvfb.kill()
        skip('Xvfb found no free display')
    return xvfb, ':' + display


class Walk:
    """The program under AT-SPI, and what the walk found wrong."""

    def __init__(self, pyatspi, app):
        self.pyatspi = pyatspi
        self.app = app
        self.problems = []
        self.announced = []

    def interactive(self, obj, role):
        """A control the user works: by its role, or anything else that takes the keyboard focus. The
        entries of lists and tables are named by their contents (file names, cell values) and the
        scroll bars by the view they scroll: not counted."""
        r = self.pyatspi
        if role in (r.ROLE_SCROLL_BAR, r.ROLE_LIST_ITEM, r.ROLE_TABLE_CELL, r.ROLE_TABLE_ROW_HEADER,
                    r.ROLE_TABLE_COLUMN_HEADER, r.ROLE_MENU_ITEM, r.ROLE_TREE_ITEM):
            return False
        if role in (r.ROLE_PUSH_BUTTON, r.ROLE_TOGGLE_BUTTON, r.ROLE_CHECK_BOX, r.ROLE_RADIO_BUTTON, r.ROLE_TEXT,
                    r.ROLE_ENTRY, r.ROLE_PASSWORD_TEXT, r.ROLE_COMBO_BOX, r.ROLE_LIST, r.ROLE_LIST_BOX, r.ROLE_TABLE,
                    r.ROLE_TREE, r.ROLE_TREE_TABLE, r.ROLE_PAGE_TAB, r.ROLE_PAGE_TAB_LIST, r.ROLE_SPIN_BUTTON,
                    r.ROLE_SLIDER):
            return True
        return obj.getState().contains(r.STATE_FOCUSABLE)

    def nodes(self, obj, path=()):
        """The showing objects under obj, with the path of role names to each."""
        try:
            state = obj.getState()
            role = obj.getRole()
        except Exception:
            return
        if not state.contains(self.pyatspi.STATE_SHOWING) and role not in (self.pyatspi.ROLE_APPLICATION,):
            return
        here = path + ('%s "%s"' % (obj.getRoleName(), obj.name),)
        yield obj, role, here
        for i in range(obj.childCount):
            child = obj.getChildAtIndex(i)
            if child is not None:
                yield from self.nodes(child, here)

    def check(self, what, root=None):
        """Every showing interactive control under root (the whole program) has a Korean name."""
        checked = 0
        for obj, role, path in self.nodes(root or self.app):
            if not self.interactive(obj, role):
                continue
            checked += 1
            name = obj.name or ''
            if not HANGUL.search(name) and not self.labelled(obj, role):
                self.problems.append('%s: %s (%s) has %s' % (
                    what, ' > '.join(path[-3:]), obj.description or 'no description',
                    'no name' if not name else 'no Korean name "%s"' % name))
        print('%s: %d interactive controls read' % (what, checked))
        if checked == 0:
            self.problems.append('%s: nothing interactive found' % what)

    def labelled(self, obj, role):
        """A combo box on Linux: Qt gives its current text as its name and names it by the label
        beside it (the labelled-by relation), which a screen reader says first."""
        r = self.pyatspi
        if role != r.ROLE_COMBO_BOX:
            return False
        for relation in obj.getRelationSet():
            if relation.getRelationType() == r.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    if HANGUL.search(relation.getTarget(i).name or ''):
                        return True
        return False

    def windows(self):
        out = []
        for i in range(self.app.childCount):
            w = self.app.getChildAtIndex(i)
            if w is not None and w.getState().contains(self.pyatspi.STATE_SHOWING):
                out.append(w)
        return out

    def wait_window(self, title_part, timeout=20, exclude=()):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for w in self.windows():
                if title_part in (w.name or '') and id(w) not in exclude:
                    return w
            time.sleep(0.2)
        raise AssertionError('no window "%s" appeared; windows: %s' % (
            title_part, [w.name for w in self.windows()]))

    def wait_gone(self, window, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if not window.getState().contains(self.pyatspi.STATE_SHOWING):
                    return
            except Exception:
                return
            if window not in self.windows():
                return
            time.sleep(0.2)
        raise AssertionError('window "%s" stays' % window.name)

    def find(self, root, predicate, what):
        for obj, role, _ in self.nodes(root):
            if predicate(obj, role):
                return obj
        raise AssertionError('no %s' % what)

    def button(self, root, name):
        """The button of that name (Qt's own buttons carry their key, "열기(O)"), or of that description."""
        r = self.pyatspi

        def named(o, role):
            if role not in (r.ROLE_PUSH_BUTTON, r.ROLE_TOGGLE_BUTTON, r.ROLE_CHECK_BOX):
                return False
            text = (o.name or '').strip()
            return name in (text, re.sub(r'\(\w\)$', '', text), (o.description or '').strip())
        return self.find(root, named, 'button "%s"' % name)

    def listen(self):
        """Collects the names of notifications as they appear (what a screen reader speaks)."""
        def appeared(event):
            try:
                if event.detail1 and event.source.getRole() == self.pyatspi.ROLE_NOTIFICATION:
                    self.announced.append(event.source.name)
            except Exception:
                pass
        self.pyatspi.Registry.registerEventListener(appeared, 'object:state-changed:showing')

    def wait_announced(self, part, timeout=20):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        deadline = time.time() + timeout
        while time.time() < deadline:
            while context.iteration(False):
                pass
            if any(part in text for text in self.announced):
                return True
            time.sleep(0.1)
        self.problems.append('no notification with "%s" reached the screen reader (heard: %s)' % (
            part, self.announced))
        return False

    def press(self, obj):
        """Presses it as a screen reader's user would. A button that opens a modal dialog answers only
        once the dialog is closed: the press is not waited for beyond a moment."""
        action = obj.queryAction()
        index = 0
        for i in range(action.nActions):
            if action.getName(i).lower() in ('press', 'click', 'toggle'):
                index = i
                break
        Atspi = self.pyatspi.Atspi
        Atspi.set_timeout(800, -1)
        try:
            action.doAction(index)
        except Exception as error:  # the reply that waits for the dialog
            if 'reply' not in str(error):
                raise
        finally:
            Atspi.set_timeout(25000, -1)


def inner(args):
    work = tempfile.mkdtemp(prefix='gatherly-a11y-')
    xvfb = None
    launcher = None
    program = None
    try:
        tree = os.path.join(work, 'tree')
        shutil.copytree(os.path.dirname(args.program), tree)
        # The version file from a port where nothing listens: the notice that it cannot be read.
        with open(os.path.join(tree, 'Gatherly.ini'), 'w', encoding='utf-8') as ini:
            ini.write('[Gatherly]\nversioninfo=1.0.0\nversionfile=http://127.0.0.1:9/Gatherly.txt\n')
        runtime = os.path.join(work, 'run')
        os.mkdir(runtime, 0o700)
        home = os.path.join(work, 'home')
        os.mkdir(home)

        xvfb, display = start_xvfb()
        os.environ['DISPLAY'] = display
        launcher = subprocess.Popen([find_bus_launcher(), '--launch-immediately'], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        time.sleep(1)
        import pyatspi  # after DISPLAY and the bus: it connects at import

        env = dict(os.environ)
        env.update({
            'QT_QPA_PLATFORM': 'xcb',
            'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1',
            'QT_ACCESSIBILITY': '1',
            'HOME': home,
            'XDG_RUNTIME_DIR': runtime,
            'XDG_CONFIG_HOME': os.path.join(home, '.config'),
            'XDG_CACHE_HOME': os.path.join(home, '.cache'),
            'XDG_DATA_HOME': os.path.join(home, '.local', 'share'),
            'LANG': 'C.UTF-8',
            'LC_ALL': 'C.UTF-8',
            'no_proxy': '127.0.0.1,localhost',
        })
        for key in ('http_proxy', 'HTTP_PROXY', 'https_proxy', 'HTTPS_PROXY'):
            env.pop(key, None)
        project = os.path.join(tree, 'Project', 'Example.gly')
        program = subprocess.Popen([os.path.join(tree, os.path.basename(args.program)), project], env=env)

        app = None
        deadline = time.time() + 30
        while app is None and time.time() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and (a.name or '').lower() == 'gatherly':
                    app = a
            if app is None:
                time.sleep(0.3)
        if app is None:
            print('the program did not appear on the accessibility bus')
            return 1
        walk = Walk(pyatspi, app)
        return scenario(walk, tree)
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait()
        for process in (launcher, xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)


def scenario(walk, tree):
    r = walk.pyatspi

    def dialog(what, opener, title_part, close_with):
        """Opens a dialog with `opener` (a control to press), reads it, closes it with the button named
        `close_with`; returns nothing. The dialog window must have a name too."""
        before = set(id(w) for w in walk.windows())
        walk.press(opener)
        window = walk.wait_window(title_part, exclude=before)
        if not window.name:
            walk.problems.append('%s: the window has no name' % what)
        walk.check(what, window)
        walk.press(walk.button(window, close_with))
        walk.wait_gone(window)

    # The version notice at start: the version file cannot be read here.
    notice = walk.wait_window('Gatherly')
    walk.check('version notice', notice)
    walk.press(walk.button(notice, '확인'))
    main = walk.wait_window('Gatherly - [')
    walk.check('project tab', main)

    dialog('load dialog', walk.button(main, '불러오기'), '프로젝트 불러오기', '취소')
    # A typed change enables the save button: the save dialog.
    name_field = walk.find(main, lambda o, role: role == r.ROLE_TEXT and o.name == '프로젝트명', 'the project name')
    name_field.queryEditableText().insertText(name_field.queryText().characterCount, ' 2', 2)
    dialog('project save dialog', walk.button(main, '저장'), '프로젝트 환경 저장', '취소')
    # Entering the aggregation tab with the project unsaved is refused: said in a box, and told to
    # the screen reader.
    tabs = walk.find(main, lambda o, role: role == r.ROLE_PAGE_TAB_LIST, 'the tab list')
    tab2 = walk.find(tabs, lambda o, role: role == r.ROLE_PAGE_TAB and o.name == '시트취합', 'the tab 시트취합')
    dialog('tab refusal', tab2, 'Gatherly', '확인')
    dialog('new project question', walk.button(main, '새 프로젝트'), 'Gatherly', '아니요')
    dialog('about box', walk.button(main, '프로그램 정보'), '프로그램 정보', '확인')
    dialog('manual', walk.button(main, '도움말'), '도움말', '닫기')

    # A saved project opens the aggregation tab: the example project, loaded again.
    walk.press(walk.find(main, lambda o, role: role == r.ROLE_PUSH_BUTTON and o.name == '새 프로젝트', 'new'))
    question = walk.wait_window('Gatherly', exclude=set([id(main)]))
    walk.press(walk.button(question, '예'))
    walk.wait_gone(question)
    walk.press(walk.button(main, '불러오기'))
    chooser = walk.wait_window('프로젝트 불러오기')
    name = walk.find(chooser, lambda o, role: role == r.ROLE_TEXT and o.getState().contains(r.STATE_EDITABLE),
                     'the file name field')
    name.queryEditableText().setTextContents(os.path.join(tree, 'Project', 'Example.gly'))
    walk.press(walk.button(chooser, '열기'))
    walk.wait_gone(chooser)
    walk.wait_window('Gatherly - [')
    walk.press(tab2)
    time.sleep(1)
    walk.check('aggregation tab', main)

    walk.press(walk.button(main, '전체 이동'))
    dialog('sheet check question', walk.button(main, '시트검사'), 'Gatherly', '아니요')
    # The comparison: its findings go to the log and the list's selection; any box it shows (a
    # refusal, a failure) is read too.
    before = set(id(w) for w in walk.windows())
    walk.press(walk.button(main, '서식비교'))
    time.sleep(3)
    for w in walk.windows():
        if id(w) not in before:
            walk.check('form comparison', w)
            walk.press(walk.find(w, lambda o, role: role == r.ROLE_PUSH_BUTTON and o.name in ('확인', '아니요'),
                                 'its answer'))
            walk.wait_gone(w)

    # A run with its preview: the question, the preview, the result's save dialog; its end is told to
    # the screen reader as the status bar shows it.
    walk.press(walk.button(main, '취합과정 보기'))
    walk.listen()
    before = set(id(w) for w in walk.windows())
    walk.press(walk.button(main, '프로젝트 실행'))
    question = walk.wait_window('Gatherly', exclude=before)
    walk.check('run question', question)
    walk.press(walk.button(question, '예'))
    save = walk.wait_window('취합엑셀 파일 저장')
    walk.check('result save dialog', save)
    preview = walk.wait_window('취합과정 보기')
    walk.check('preview', preview)
    walk.press(walk.button(save, '취소'))
    walk.wait_gone(save)
    # No desktop program opens the result here: the question that offers its folder.
    question = walk.wait_window('Gatherly', exclude=before)
    walk.check('question after the run', question)
    walk.press(walk.button(question, '아니요'))
    walk.wait_gone(question)
    walk.wait_announced('행을 취합했습니다')

    for problem in walk.problems:
        print(problem)
    print('%d unnamed controls' % len(walk.problems))
    return 1 if walk.problems else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', required=True)
    parser.add_argument('--inner', action='store_true')
    args = parser.parse_args()
    if not args.inner:
        return outer(args)
    code = inner(args)
    return code


if __name__ == '__main__':
    sys.exit(main())
