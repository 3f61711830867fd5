a = !true || 1 >= 2 && "x" != "y"
return Import("sub/inner.avs").AudioDub(WavSource("a.wav"))
