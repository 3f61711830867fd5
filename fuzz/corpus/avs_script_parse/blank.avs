v = 5
return BlankClip(length=v)
