"""Outlines and width of a 2,000-character paragraph: first call (face database
scan and font file read) against cached calls (bytes from the font-data cache),
and, where matplotlib is installed, its TextPath (FreeType outlines) on the same
paragraph, in process CPU time."""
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
    compare_matplotlib(text, cfg)


def cpu(f, repeat):
    f()
    t = time.process_time()
    for _ in range(repeat):
        f()
    return (time.process_time() - t) / repeat


def compare_matplotlib(text, cfg):
    try:
        from matplotlib.font_manager import FontProperties
        from matplotlib.textpath import TextPath
    except ImportError:
        print("matplotlib is not installed: no TextPath comparison")
        return
    prop = FontProperties(family=cfg.family)
    for _ in range(3):  # alternated, the machine is shared
        ours = cpu(lambda: text_to_geometry(text, cfg), 20)
        theirs = cpu(lambda: TextPath((0, 0), text, size=cfg.size, prop=prop), 20)
        print(f"CPU per paragraph: tolvik {ours * 1e3:.2f} ms, matplotlib TextPath {theirs * 1e3:.2f} ms "
              f"(TextPath / tolvik {theirs / ours:.1f}x)")


if __name__ == "__main__":
    main()
