return BlankClip.BilinearResize(320, 240, src_left=-2147483648.0, src_width=-4)
