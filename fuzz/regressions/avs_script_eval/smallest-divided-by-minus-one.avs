small = 0 - 2147483647 * 2147483647 * 2 - 2147483647 * 4 - 2
return BlankClip(length=small / -1)
