#!/usr/bin/env python3
"""How the test entries report a skip.

An entry that runs its tests on a virtual display (scripts/virtual-display.sh) passes only when
everything it names ran and passed: a test program that skipped any test, a command that ended with
77 and a display whose programs are missing make it skip, and with QUV_TESTS_MUST_RUN set (the
README's test run, after its set-up installed every program) fail. A test whose declared need is not
met skips before its fixture sets anything up. A debug bridge server that a test process started
ends with it, however the process ends. A window that nobody answers, or a watchdog that runs out,
fails its test instead of holding it until the entry's time limit. Ends with 77 when a case could
not run here.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

ARGS = None
SKIP_STATUS = 77
# The limit of one program the cases start (a probe, a display's script): far above what it takes on
# a loaded machine, where a probe built with sanitizers takes tens of seconds to start and end; it
# bounds only a case whose program hangs.
PROGRAM_LIMIT_S = 300


def run(command, env_extra=None, path=None):
    env = dict(os.environ)
    env.pop("QUV_TESTS_MUST_RUN", None)
    env.pop("QUV_TEST_SKIP_STATUS", None)
    if path is not None:
        env["PATH"] = path
    env.update(env_extra or {})
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=PROGRAM_LIMIT_S)


class ProgramStatus(unittest.TestCase):
    """The status of a test program that an entry names the skip status to."""

    def expect_statuses(self, cases):
        for test_filter, extra, entry, expected in cases:
            with self.subTest(filter=test_filter, entry=entry):
                env = dict(extra)
                if entry:
                    env["QUV_TEST_SKIP_STATUS"] = str(SKIP_STATUS)
                p = run([ARGS.probe, "--gtest_filter=" + test_filter], env)
                self.assertEqual(p.returncode, expected, p.stdout + p.stderr)

    def test_status_follows_what_ran(self):
        self.expect_statuses([
            # filter, more environment, with the entry's skip status, expected status
            ("SkipProbe.Passes", {}, True, 0),
            ("SkipProbe.Skips", {}, True, SKIP_STATUS),
            ("SkipProbe.Passes:SkipProbe.Skips", {}, True, SKIP_STATUS),
            ("SkipProbe.Skips:SkipProbe.FailsWhenAsked", {"QUV_SKIP_PROBE_FAIL": "1"}, True, 1),
            # run by hand: gtest's own status
            ("SkipProbe.Skips", {}, False, 0),
        ])

    def test_a_filter_that_names_what_is_no_test_fails(self):
        self.expect_statuses([
            ("SkipProbe.NoSuchTest", {}, True, 1),
            # a misspelt name beside real ones, a pattern that matches nothing: the run tests less than it names
            ("SkipProbe.Passes:SkipProbe.NoSuchTest", {}, True, 1),
            ("SkipProbe.Passes:NoSuchSuite.*", {}, True, 1),
            ("SkipProbe.Pass?s:SkipProbe.*Asked", {}, True, 0),
            # a name only left out need not exist
            ("SkipProbe.Passes-SkipProbe.NoSuchTest", {}, True, 0),
            # run by hand too
            ("SkipProbe.Passes:SkipProbe.NoSuchTest", {}, False, 1),
        ])

    def test_an_unmet_need_skips_before_the_set_up(self):
        p = run([ARGS.probe, "--gtest_filter=SkipProbeFixture.NeedsWhatNoMachineHas"])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("[  SKIPPED ] SkipProbeFixture.NeedsWhatNoMachineHas", p.stdout)
        self.assertIn("needs what no machine has", p.stdout)
        self.assertNotIn("the fixture was set up", p.stdout)
        self.assertNotIn("the test ran", p.stdout)
        p = run([ARGS.probe, "--gtest_filter=SkipProbeFixture.NeedsWhatEveryMachineHas"])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("the fixture was set up", p.stdout)
        self.assertIn("the test ran", p.stdout)

    def test_a_need_of_no_test_fails_the_program(self):
        p = run([ARGS.probe, "--gtest_filter=SkipProbe.Passes"], {"QUV_SKIP_PROBE_STRAY_NEED": "1"})
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertIn("SkipProbeFixture.NoSuchTest", p.stderr)


class NothingOutlivesATest(unittest.TestCase):
    """What a test process started ends with it, whether the test ends, its watchdog ends it, it
    crashes or it is killed at its time limit."""

    @staticmethod
    def marked(mark):
        """The processes whose environment holds `mark`: everything the probe started, however it detached."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mark.encode() in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    @staticmethod
    def listening(port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

    def test_a_bridge_server_ends_with_its_test_however_the_test_ends(self):
        if not shutil.which("adb"):
            self.skipTest("adb is not installed")
        cases = [
            # how the probe ends, its status
            ("end", 0),
            ("watchdog", 1),
            ("crash", -signal.SIGABRT),
            ("wait", -signal.SIGKILL),  # killed as ctest kills an entry at its time limit
            ("hung", 0),  # its server answers nothing at the end
            ("late", 0),  # its server starts again after the clean-up, at the program's end
        ]
        for how, status in cases:
            with self.subTest(how):
                temp = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, temp)
                mark = "QUV_HARNESS_MARK=%d-%s" % (os.getpid(), how)
                late_home = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, late_home)
                env = dict(os.environ, TMPDIR=temp, QUV_SKIP_PROBE_END=how, QUV_SKIP_PROBE_LATE_HOME=late_home)
                env.pop("QUV_TEST_SKIP_STATUS", None)
                env[mark.split("=")[0]] = mark.split("=")[1]
                probe = subprocess.Popen([ARGS.probe, "--gtest_filter=SkipProbe.StartsABridgeServerAndEnds"], env=env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                try:
                    said = []
                    port = None
                    for line in probe.stdout:
                        said.append(line)
                        if line.startswith("bridge server on port "):
                            port = int(line.split()[-1])
                            break
                    self.assertIsNotNone(port, "".join(said))
                    self.assertTrue(self.listening(port), "no bridge server on port %d" % port)
                    # Seen: the probe goes on to its end.
                    probe.stdin.write("\n")
                    probe.stdin.flush()
                    if how == "wait":
                        # ctest's time limit stops the entry's process and kills it with its children.
                        probe.kill()
                    # The output ends once every process that holds it ended.
                    rest = probe.communicate(timeout=PROGRAM_LIMIT_S)[0]
                finally:
                    if probe.poll() is None:
                        probe.kill()
                        probe.communicate()
                said = "".join(said) + rest
                self.assertEqual(probe.returncode, status, said)
                left = self.marked(mark)
                for pid in left:
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(left, [], "processes of the test outlived it:\n" + said)
                self.assertFalse(self.listening(port), "the bridge server still listens")
                self.assertEqual(os.listdir(temp), [], "the test's folder is still there")


class VirtualDisplay(unittest.TestCase):
    """scripts/virtual-display.sh with a program missing, a command that skips, and processes left behind."""

    def path_without(self, *programs):
        """A PATH of one folder linking every program of this PATH but `programs`."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for d in os.environ.get("PATH", "").split(os.pathsep):
            if not os.path.isdir(d):
                continue
            for name in os.listdir(d):
                target = os.path.join(d, name)
                link = os.path.join(folder, name)
                if name in programs or os.path.lexists(link) or not os.access(target, os.X_OK):
                    continue
                os.symlink(target, link)
        return folder

    def test_a_missing_program_or_a_skipping_command_skips_or_fails_the_run(self):
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is not installed")
        without_manager = self.path_without("openbox", "xdotool")
        cases = [
            # what, arguments, PATH, expected word and status; then under QUV_TESTS_MUST_RUN
            ("no window manager", ["--window-manager", "640x480x24", "true"], without_manager, "SKIPPED: openbox"),
            ("a command that skips", ["640x480x24", "bash", "-c", "exit 77"], None, "SKIPPED: the command skipped"),
        ]
        for what, arguments, path, said in cases:
            with self.subTest(what):
                p = run(["bash", ARGS.display_script] + arguments, path=path)
                self.assertEqual(p.returncode, SKIP_STATUS, p.stdout + p.stderr)
                self.assertIn(said, p.stderr)
                p = run(["bash", ARGS.display_script] + arguments, {"QUV_TESTS_MUST_RUN": "1"}, path=path)
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                self.assertIn(said.replace("SKIPPED", "FAILED"), p.stderr)
        p = run(["bash", ARGS.display_script, "640x480x24", "true"], {"QUV_TESTS_MUST_RUN": "1"})
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_a_run_that_skips_only_what_root_alone_may_run_skips_where_every_test_must_run(self):
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is not installed")
        root = os.geteuid() == 0
        cases = [
            # filter, status under QUV_TESTS_MUST_RUN (root runs the root-only test, which passes)
            ("SkipProbe.OnlyRootMayRunIt", 0 if root else SKIP_STATUS),
            ("SkipProbe.OnlyRootMayRunIt:SkipProbe.Passes", 0 if root else SKIP_STATUS),
            # a skip for another reason beside it still fails the run
            ("SkipProbe.OnlyRootMayRunIt:SkipProbe.Skips", 1),
        ]
        for test_filter, status in cases:
            with self.subTest(test_filter):
                p = run(["bash", ARGS.display_script, "640x480x24", ARGS.probe, "--gtest_filter=" + test_filter],
                        {"QUV_TESTS_MUST_RUN": "1", "QUV_TEST_SKIP_STATUS": str(SKIP_STATUS)})
                self.assertEqual(p.returncode, status, p.stdout + p.stderr)
                if status == SKIP_STATUS:
                    self.assertIn("SKIPPED: the command skipped only tests that root alone may run", p.stderr)
                    self.assertIn("SkipProbe.OnlyRootMayRunIt: only root may run this test: it stands for a test", p.stderr)
                elif status == 1:
                    self.assertIn("FAILED: the command skipped", p.stderr)

    def test_a_process_left_behind_fails_the_run_whatever_the_command_ended_with(self):
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is not installed")
        for status in (0, SKIP_STATUS, 3):
            with self.subTest(status=status):
                # The process left behind names a file of its own, so the case can tell it was ended.
                marker = tempfile.mktemp(prefix="left-behind-")
                command = "exec -a %s sleep 300 & exit %d" % (marker, status)
                p = run(["bash", ARGS.display_script, "640x480x24", "bash", "-c", command],
                        {"QUV_LEFT_BEHIND_GRACE_S": "1"})
                self.assertEqual(p.returncode, 1 if status != 3 else 3, p.stdout + p.stderr)
                self.assertIn("processes left behind:", p.stderr)
                self.assertIn(marker, p.stderr)
                self.assertNotIn("SKIPPED", p.stderr)
                left = subprocess.run(["pgrep", "-f", marker], capture_output=True, text=True)
                self.assertEqual(left.stdout, "", "the process left behind still runs")

    def test_the_display_keeps_what_a_client_left_once_its_last_client_has_gone(self):
        # The server does not start over whenever its last client leaves: a start-over closes the
        # connections that arrive meanwhile (a command's first client, right after a short one of
        # the script's), and it clears what the clients left on the display.
        if not shutil.which("Xvfb") or not shutil.which("xprop"):
            self.skipTest("Xvfb or xprop is not installed")
        p = run(["bash", ARGS.display_script, "640x480x24", "bash", "-c",
                 "xprop -root -f QUV_KEPT 8s -set QUV_KEPT kept && xprop -root QUV_KEPT"])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn('QUV_KEPT(STRING) = "kept"', p.stdout)

    def test_a_server_that_ends_before_it_names_its_whole_display_fails_the_run(self):
        # A display number is the server's whole line: a server that wrote part of it and ended
        # never listened there, and the command does not run against it.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        server = os.path.join(folder, "Xvfb")
        with open(server, "w") as f:
            f.write('#!/bin/sh\necho "cannot take the display" >&2\nprintf 5 >&3\nexit 1\n')
        os.chmod(server, 0o755)
        p = run(["bash", ARGS.display_script, "640x480x24", "bash", "-c", "echo the command ran on $DISPLAY"],
                path=folder + os.pathsep + os.environ.get("PATH", ""))
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertNotIn("the command ran", p.stdout)
        self.assertIn("the virtual display did not start", p.stderr)
        self.assertIn("cannot take the display", p.stderr)

    def test_a_window_manager_that_ends_before_it_manages_is_started_again(self):
        if not shutil.which("Xvfb") or not shutil.which("openbox"):
            self.skipTest("Xvfb or openbox is not installed")
        # A manager that ends at once on its first starts, as one whose first connection a display
        # that has just started refused; the real one after that.
        cases = [
            ("the first start fails", 1, 0, 2),
            ("every start fails", 3, 1, 3),
        ]
        for what, failing, status, starts in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, folder)
                count = os.path.join(folder, "starts")
                manager = os.path.join(folder, "openbox")
                with open(manager, "w") as f:
                    f.write('#!/bin/sh\necho >>"%s"\n' % count
                            + 'if [ "$(wc -l <"%s")" -le %d ]; then echo "cannot open the display" >&2; exit 1; fi\n' % (count, failing)
                            + 'exec "%s" "$@"\n' % shutil.which("openbox"))
                os.chmod(manager, 0o755)
                p = run(["bash", ARGS.display_script, "--window-manager", "640x480x24", "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                        path=folder + os.pathsep + os.environ.get("PATH", ""))
                self.assertEqual(p.returncode, status, p.stdout + p.stderr)
                with open(count) as f:
                    self.assertEqual(len(f.readlines()), starts)
                if status == 0:
                    self.assertIn("window id", p.stdout)
                else:
                    self.assertIn("the window manager did not start", p.stderr)
                    self.assertIn("cannot open the display", p.stderr)


class Guards(unittest.TestCase):
    """A window that nobody answers fails its test within seconds, naming its text, and the code
    that opened it goes on; a window that a test works in, or that shows the program's work, is left
    alone for as long as that lasts; a watchdog that runs out while its test holds the interface
    thread fails that test, which gtest reports in its result file, and ends the process."""

    def run_probes(self, tests):
        """Runs the probe's tests, all at once, each in a process of its own: test name to (status,
        output, the result file's text)."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        env = dict(os.environ, QUV_GUARD_PROBE="1")
        env.pop("QUV_TEST_SKIP_STATUS", None)
        running = {}
        for test in tests:
            result = os.path.join(folder, test + ".xml")
            running[test] = (result, subprocess.Popen(
                [ARGS.probe, "--gtest_filter=GuardProbe." + test, "--gtest_output=xml:" + result],
                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
        outcomes = {}
        for test, (result, probe) in running.items():
            try:
                output = probe.communicate(timeout=PROGRAM_LIMIT_S)[0]
            finally:
                if probe.poll() is None:
                    probe.kill()
                    probe.communicate()
            written = ""
            if os.path.exists(result):
                with open(result, encoding="utf-8") as f:
                    written = f.read()
            outcomes[test] = (probe.returncode, output, written)
        return outcomes

    def test_a_window_nobody_answers_fails_its_test_naming_it(self):
        cases = [
            # probe test, what the failure names
            ("AMessageBoxNobodyAnswers", ["QMessageBox", "没有人回答的问题"]),
            # the toolkit's own box, then the file dialog its answer left open
            ("AFileDialogThatRefusesItsName", ["nowhere.quvproj", "File not found", "the dialog was left open"]),
            ("ADialogNobodyAnswers", ["QDialog", "选择设备", "请选择一个设备"]),
        ]
        outcomes = self.run_probes([test for test, _ in cases])
        for test, named in cases:
            with self.subTest(test):
                status, output, written = outcomes[test]
                self.assertEqual(status, 1, output)
                self.assertIn("nobody answered a window for", output)
                self.assertIn("[  FAILED  ] GuardProbe." + test, output)
                self.assertIn("the code after the window ran", output)
                for text in named:
                    self.assertIn(text, output)
                    self.assertIn(text, written)

    def test_a_window_answered_or_at_work_is_left_alone(self):
        tests = ["AnAnswerThatTakesLongerThanTheGuardsLimit", "ABusyBarLongerThanTheGuardsLimit"]
        outcomes = self.run_probes(tests)
        for test in tests:
            with self.subTest(test):
                status, output, _ = outcomes[test]
                self.assertEqual(status, 0, output)
                self.assertIn("[       OK ] GuardProbe." + test, output)
                self.assertIn("the code after the window ran", output)

    def test_a_watchdog_that_runs_out_fails_its_test_with_a_result(self):
        status, output, written = self.run_probes(["HoldsTheThreadPastItsWatchdog"])["HoldsTheThreadPastItsWatchdog"]
        self.assertEqual(status, 1, output)
        self.assertIn("the held call did not return within 500 ms", output)
        self.assertIn("[  FAILED  ] GuardProbe.HoldsTheThreadPastItsWatchdog", output)
        self.assertIn('<testcase name="HoldsTheThreadPastItsWatchdog"', written)
        self.assertIn("the held call did not return within 500 ms", written)


def build_entries():
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=ARGS.build_dir, capture_output=True,
                             text=True, check=True, timeout=PROGRAM_LIMIT_S)
    return json.loads(listing.stdout)["tests"]


class Entries(unittest.TestCase):
    """Every entry of the build that runs on a virtual display reports a skip as skipped, and every
    case of this file runs in an entry of its own."""

    def test_every_display_entry_takes_77_as_skipped(self):
        entries = [t for t in build_entries()
                   if len(t.get("command", [])) > 1 and t["command"][1].endswith("scripts/virtual-display.sh")]
        self.assertTrue(entries, "no entry runs on a virtual display")
        for t in entries:
            with self.subTest(t["name"]):
                props = {p["name"]: p["value"] for p in t.get("properties", [])}
                self.assertEqual(props.get("SKIP_RETURN_CODE"), SKIP_STATUS)
                self.assertIn("QUV_TEST_SKIP_STATUS=%d" % SKIP_STATUS, props.get("ENVIRONMENT", []))
                labels = props.get("LABELS", [])
                self.assertIn("display", labels)
                self.assertEqual("window-manager" in labels, "--window-manager" in t["command"])

    def test_every_case_of_this_file_runs_in_an_entry(self):
        # The entries name the cases they run (a class, or a class and a case): a case no entry
        # names would never run.
        named = set()
        for t in build_entries():
            command = t.get("command", [])
            if any(os.path.realpath(c) == os.path.realpath(__file__) for c in command):
                named.update(c for c in command[command.index("--build-dir") + 2:] if not c.startswith("-"))
        self.assertTrue(named, "no entry runs this file's cases")
        cases = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
        for suite in cases:
            for case in suite:
                name = "%s.%s" % (type(case).__name__, case._testMethodName)
                with self.subTest(name):
                    self.assertTrue(name in named or type(case).__name__ in named, "no entry runs " + name)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--display-script", required=True)
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP_STATUS if result.skipped else 0)
