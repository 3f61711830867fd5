// The precompiled headers' own translation unit: it holds nothing.
