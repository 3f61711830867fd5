return BlankClip(length=100).Trim2(5, length=2147483647 * 2147483647 * 2 + 2147483647 * 4)
