"""Outlines and width of a 2,000-character paragraph: first call (face database
scan and font file read) against cached calls (bytes from the font-data cache)."""
import time

from tolvik.geo.shape.text import FontConfig, text_to_geometry

WORDS = "the quick brown fox jumps over a lazy dog while zephyrs blow 0123456789".split()


def paragraph(n):
    out, i = [], 0
    while sum(len(w) + 1 for w in out) <= n + 1:
        out.append(WORDS[i % len(WORDS)])
        i += 1
    return " ".join(out)[:n]


def timed(f, repeat=1):
    t = time.perf_counter()
    for _ in range(repeat):
        r = f()
    return (time.perf_counter() - t) / repeat, r


def main():
    text = paragraph(2000)
    cfg = FontConfig("DejaVu Sans", 12.0)
    first, g = timed(lambda: text_to_geometry(text, cfg))
    cached, _ = timed(lambda: text_to_geometry(text, cfg), repeat=20)
    width, w = timed(lambda: cfg.get_text_width(text), repeat=20)
    metrics, _ = timed(cfg.get_font_metrics, repeat=200)
    print(f"paragraph: {len(text)} chars, {len(g)} commands, width {w:.1f} mm")
    print(f"text_to_geometry first call : {first * 1e3:8.2f} ms")
    print(f"text_to_geometry cached call: {cached * 1e3:8.2f} ms  (first/cached {first / cached:.1f}x)")
    print(f"get_text_width cached call  : {width * 1e3:8.2f} ms")
    print(f"get_font_metrics cached call: {metrics * 1e6:8.1f} us")


if __name__ == "__main__":
    main()
