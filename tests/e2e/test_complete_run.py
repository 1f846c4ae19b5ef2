"""Complete runs on fixed boards: both bulletins byte for byte, the plain
final screen, the board's own files untouched, old bulletins replaced."""
import os
import shutil
import unittest

import make_golden
from board_model import bulletins
from harness import BoardTest

HERE = os.path.dirname(os.path.abspath(__file__))
BANNER = "Kestrel v1.5 Top-ten caller bulletins for your board"
SHADE = "\u2591"


def progress_row(label, current, total, percent):
    """A progress row as its last draw leaves it, when no earlier draw had a
    longer percentage."""
    text = f"{label} {current} out of {total} "
    return text.ljust(29) + SHADE * 20 + f"  {percent}%"


class CompleteRunTest(BoardTest):
    def test_bulletins_match_the_fixed_boards(self):
        for count in (0, 1, 3, 10, 11, 25):
            with self.subTest(callers=count):
                self.new_board()
                plain, colour = self.board.lay_out_golden(count)
                before = self.board.snapshot()
                code, _ = self.board.run()
                self.assertEqual(code, 0)
                self.assertEqual(self.board.read("TOPTEN.BBS"), plain)
                self.assertEqual(self.board.read("TOPTEN.ANS"), colour)
                self.assertUnchangedExcept(before, created=("TOPTEN.BBS", "TOPTEN.ANS"))
                self.assertNotIn(b"\x1b", plain)

    def test_fixed_boards_still_follow_the_model(self):
        # The expected files come from the model, never from a run of Kestrel.
        for count in (0, 1, 3, 10, 11, 25):
            users = make_golden.board_users(count, seed=count)
            plain, colour = bulletins(make_golden.OPERATOR, make_golden.WEIGHTS, users)
            self.new_board()
            self.assertEqual((plain, colour), self.board.lay_out_golden(count))

    def test_a_byte_order_mark_before_the_configuration_changes_nothing(self):
        # Editors save "UTF-8 with BOM": EF BB BF before the operator's name,
        # which must still keep the operator out of the bulletins.
        plain, colour = self.board.lay_out_golden(25)
        configuration = self.board.read("KESTREL.CFG")
        # The board ranks the operator first unless the name matches.
        self.assertNotIn(b"SYSOP", plain.upper())
        _, screen = self.board.run()
        for label, data in (("CR LF", configuration),
                            ("LF only", configuration.replace(b"\r\n", b"\n"))):
            with self.subTest(lines=label):
                self.board.write("KESTREL.CFG", b"\xef\xbb\xbf" + data)
                self.assertEqual(self.board.run(), (0, screen))
                self.assertEqual(self.board.read("TOPTEN.BBS"), plain)
                self.assertEqual(self.board.read("TOPTEN.ANS"), colour)

    def test_plain_final_screen_after_a_complete_run(self):
        self.board.lay_out_golden(25)
        code, screen = self.board.run()
        self.assertEqual(code, 0)
        self.assertEqual(screen.decode("utf-8").split("\n"), [
            BANNER, "", "", "",
            progress_row("Sorting Record", 25, 25, 100),
            progress_row("Writing", 10, 25, 40),
            "",
        ])

    def test_no_callers_draws_no_progress_line(self):
        self.board.lay_out_golden(0)
        code, screen = self.board.run()
        self.assertEqual((code, screen.decode()), (0, BANNER + "\n"))

    def test_older_longer_bulletins_are_replaced_entirely(self):
        plain, colour = self.board.lay_out_golden(3)
        self.board.write("TOPTEN.BBS", b"old bulletin\r\n" * 500)
        self.board.write("topten.ans", b"old colour bulletin\r\n" * 500)
        code, _ = self.board.run()
        self.assertEqual(code, 0)
        self.assertEqual(self.board.read("TOPTEN.BBS"), plain)
        # The existing file whose name differs only in case is the one replaced.
        self.assertEqual(self.board.read("topten.ans"), colour)
        self.assertFalse(os.path.exists(self.board.path("TOPTEN.ANS")))
        # The lock file is named after the bulletin name as written.
        self.assertEqual(sorted(os.listdir(self.board.root)),
                         [".TOPTEN.kestrel-lock", "KESTREL.CFG", "TOPTEN.BBS", "bbs", "topten.ans"])

    def test_repeated_runs_give_identical_bulletins(self):
        self.board.lay_out_golden(11)
        results = set()
        for _ in range(3):
            code, _ = self.board.run()
            self.assertEqual(code, 0)
            results.add((self.board.read("TOPTEN.BBS"), self.board.read("TOPTEN.ANS")))
        self.assertEqual(len(results), 1)

    def test_sample_board_runs_to_the_end(self):
        sample = os.path.join(HERE, "..", "..", "examples", "board")
        shutil.rmtree(self.board.root)
        shutil.copytree(sample, self.board.root)
        code, screen = self.board.run()
        self.assertEqual(code, 0)
        lines = screen.decode().split("\n")
        self.assertTrue(lines[4].startswith("Sorting Record 24 out of 24 "))
        self.assertTrue(lines[5].startswith("Writing 10 out of 24 "))
        self.assertTrue(self.board.read("TOPTEN.BBS").startswith(b"@MOREOFF@\r\n"))


if __name__ == "__main__":
    unittest.main()
