"""The program's start and its early stops, seen as an operator's nightly
event sees them: standard output a pipe, the plain final screen, the exit
code, and no file created or changed."""
import unittest

from board_model import configuration, record
from harness import BoardTest

BANNER = "Kestrel v1.5 Top-ten caller bulletins for your board"


class StartupTest(BoardTest):
    def test_missing_configuration_is_a_fatal_stop(self):
        self.board.write("bbs/MWORK/USERS.DAT", record(b"Ann", 1, 2, 3))
        before = self.board.snapshot()
        code, screen = self.board.run()
        self.assertEqual(code, 1)
        self.assertEqual(screen.decode(), BANNER + "\nKESTREL.CFG not found!\n")
        self.assertUnchangedExcept(before)

    def test_bulletin_name_with_period_is_a_fatal_stop(self):
        for name in (b"TOP.TEN", b".", b"..\\TOPTEN"):
            with self.subTest(name=name):
                self.new_board()
                self.board.write("KESTREL.CFG", configuration(b"Sysop", b"", b"bbs", name, [b"1", b"1", b"1"]))
                self.board.write("bbs/MWORK/USERS.DAT", record(b"Ann", 1, 2, 3))
                before = self.board.snapshot()
                code, screen = self.board.run()
                self.assertEqual(code, 1)
                self.assertEqual(screen, (BANNER + "\n").encode() + name + b" is an invalid format!\n")
                self.assertUnchangedExcept(before)

    def test_configuration_that_ends_early_is_an_error_stop(self):
        cases = {
            "empty file": b"",
            "three lines": b"Sysop\r\nx\r\nbbs\r\n",
            "two weights": b"Sysop\r\nx\r\nbbs\r\nTOPTEN\r\n1\r\n2\r\n",
            "line feeds and one carriage return": b"Sysop\nx\nbbs\nTOPTEN\n1\n2\n3\r\n",
            "end-of-file byte in line 3": b"Sysop\r\nx\r\nb\x1abs\r\nTOPTEN\r\n1\r\n2\r\n3\r\n",
        }
        for label, data in cases.items():
            with self.subTest(label):
                self.new_board()
                self.board.write("KESTREL.CFG", data)
                before = self.board.snapshot()
                code, screen = self.board.run()
                self.assertEqual(code, 255)
                # Standard output is not a terminal: no key prompt, no wait.
                self.assertEqual(screen.decode(), BANNER + "\nInput past end of file while reading KESTREL.CFG\n")
                self.assertUnchangedExcept(before)

    def test_missing_user_file_is_a_fatal_stop(self):
        self.board.write("KESTREL.CFG", configuration(b"Sysop", b"", b"bbs", b"TOPTEN", [b"1", b"1", b"1"]))
        before = self.board.snapshot()
        code, screen = self.board.run()
        self.assertEqual(code, 1)
        self.assertEqual(screen.decode(), BANNER + "\nbbs\\MWORK\\USERS.DAT not found!\n")
        self.assertUnchangedExcept(before)

    def test_unix_text_configuration_gives_the_dos_twins_bulletins(self):
        plain, colour = self.board.lay_out_golden(10)
        dos = self.board.read("KESTREL.CFG")
        self.assertIn(b"\r\n", dos)
        self.board.write("KESTREL.CFG", dos.replace(b"\r\n", b"\n"))
        code, _ = self.board.run()
        self.assertEqual(code, 0)
        self.assertEqual((self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")),
                         (plain, colour))

    def test_help_and_version_print_to_standard_output_and_touch_nothing(self):
        self.board.lay_out_golden(3)
        before = self.board.snapshot()
        for arguments, first_line in (["--help"], b"Usage: kestrel"), (["-h"], b"Usage: kestrel"), \
                                     (["--version"], b"Kestrel 1.5"):
            with self.subTest(arguments=arguments):
                code, out = self.board.run(arguments=arguments)
                self.assertEqual(code, 0)
                self.assertEqual(out.split(b"\n")[0], first_line)
                self.assertNotIn(b"\x1b", out)
                self.assertUnchangedExcept(before)
        # Anything else is ignored, as a nightly event may pass something.
        code, _ = self.board.run(arguments=["--nightly"])
        self.assertEqual(code, 0)
        self.assertUnchangedExcept(before, created=("TOPTEN.BBS", "TOPTEN.ANS"))

    def test_configuration_name_in_any_letter_case(self):
        self.board.write("kestrel.cfg", configuration(b"Sysop", b"", b"sys", b"TOPTEN", [b"1", b"1", b"1"]))
        code, screen = self.board.run()
        self.assertEqual(code, 1)
        self.assertEqual(screen.decode(), BANNER + "\nsys\\MWORK\\USERS.DAT not found!\n")

    def test_configuration_that_is_a_directory_counts_as_missing(self):
        self.board.write("KESTREL.CFG/inside", b"")
        code, screen = self.board.run()
        self.assertEqual(code, 1)
        self.assertEqual(screen.decode(), BANNER + "\nKESTREL.CFG not found!\n")


if __name__ == "__main__":
    unittest.main()
