return BlankClip(length=2000000000).ChangeFPS(2000000000, 1)
