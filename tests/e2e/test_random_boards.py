"""Seeded random boards: Kestrel's bulletins equal the model's byte for byte
on whatever machine runs the tests, so every architecture gives the same."""
import os
import unittest

import random_boards
from board_model import bulletins
from harness import BoardTest

BOARDS = int(os.environ.get("KESTREL_RANDOM_BOARDS", "60"))


class RandomBoardTest(BoardTest):
    def check(self, cfg, users_file, operator, weights, users):
        self.board.write("KESTREL.CFG", cfg)
        self.board.write("bbs/MWORK/USERS.DAT", users_file)
        code, _ = self.board.run()
        self.assertEqual(code, 0)
        plain, colour = bulletins(operator, weights, users)
        self.assertEqual(self.board.read("TOPTEN.BBS"), plain)
        self.assertEqual(self.board.read("TOPTEN.ANS"), colour)

    def test_random_boards_match_the_model(self):
        for seed in range(BOARDS):
            with self.subTest(seed=seed):
                self.new_board()
                self.check(*random_boards.board(seed))

    def test_scores_need_the_64_bit_significand(self):
        self.check(*random_boards.extended_precision_board())
        rows = self.board.read("TOPTEN.BBS").split(b"\r\n")[6:10]
        self.assertEqual([r[:34] for r in rows], [
            b"Half Up" + b" " * 21 + b" 2    ",
            b"Half Even" + b" " * 19 + b" 2    ",
            b"Exact" + b" " * 23 + b" 1    ",
            b"Tiny" + b" " * 24 + b" 0    ",
        ])


if __name__ == "__main__":
    unittest.main()
