#!/usr/bin/python3
"""The site's pages in a real headless chromium, driven through chromedriver as a user would:
the overview, a logger page whose charts draw the stored series, a changed range, a download and
screenshots whose charts are checked to hold drawn pixels.

usage: serve_browser.py BASE_URL OUT_DIR
Writes OUT_DIR/overview.png, logger.png, range.png and download.csv; exit 0 when every check
held, 1 with the failures on stderr, 77 when chromium, chromedriver or selenium is missing."""
import os
import struct
import sys
import zlib

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("python3-selenium is not installed (./tavo deps)")
    sys.exit(77)

CHROMEDRIVER = "/usr/bin/chromedriver"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def png_pixels(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "an unexpected PNG layout"
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    step = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = prev[x]
            c = prev[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        prev = line
    return width, height, rows


def line_pixels(rows, box, scale):
    """The pixels inside box (CSS pixels) in a clear colour, and the box's width in pixels: the
    series' line, not the grey of the grid, the axes and the labels."""
    x0, y0 = int(box["x"] * scale), int(box["y"] * scale)
    x1, y1 = int((box["x"] + box["width"]) * scale), int((box["y"] + box["height"]) * scale)
    return sum(1 for row in rows[y0:y1] for p in row[x0:x1] if max(p) - min(p) > 80), x1 - x0


def charts_drawn(driver):
    charts = driver.find_elements(By.CSS_SELECTOR, "div.chart")
    return charts and all(c.get_attribute("data-drawn") is not None or "could not" in c.text for c in charts)


def screenshot_with_chart(driver, path, what):
    """Saves the page and checks that the first chart's area holds a drawn series."""
    driver.save_screenshot(path)
    width, height, rows = png_pixels(path)
    scale = width / driver.execute_script("return window.innerWidth")
    box = driver.execute_script(
        "const r = document.querySelector('div.chart canvas').getBoundingClientRect();"
        "return {x: r.x, y: r.y, width: r.width, height: r.height};")
    line, across = line_pixels(rows, box, scale)
    print(f"{what}: {line} pixels of the series in a chart {across} pixels wide")
    # The series runs across the chart: at least one coloured pixel for every other column.
    check(across > 0 and across / 2 < line < across * 20, f"{what}: {line} pixels of the series")


def main():
    base, out = sys.argv[1], sys.argv[2]
    if not os.path.exists(CHROMEDRIVER):
        print("chromium-driver is not installed (./tavo deps)")
        return 77
    options = webdriver.ChromeOptions()
    for arg in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--window-size=1200,1000",
                "--user-data-dir=" + os.path.join(out, "chromium")):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER, log_path=os.path.join(out, "chromedriver.log")),
                              options=options)
    try:
        wait = WebDriverWait(driver, 20)
        driver.get(base + "/")
        names = [h.text for h in driver.find_elements(By.CSS_SELECTOR, ".card h2")]
        check("Tank 1" in names, f"the overview names Tank 1: {names}")
        check('<script>"\\</script>' in names, f"the markup name is shown as text: {names}")
        check(not driver.find_elements(By.CSS_SELECTOR, "main script"), "no element came of a name")
        driver.save_screenshot(os.path.join(out, "overview.png"))
        w, h, _ = png_pixels(os.path.join(out, "overview.png"))
        check(w >= 1000 and h >= 800, f"the overview's screenshot is {w}x{h}")

        # A click on the card opens the logger's page; a chosen range shows its charts.
        driver.find_element(By.XPATH, "//a[contains(@class,'card')][.//h2[text()='Tank 1']]").click()
        wait.until(lambda d: "/logger/01A2B3" in d.current_url)
        driver.get(base + "/logger/01A2B3?from=2013-05-12&to=2013-05-13")
        wait.until(charts_drawn)
        charts = driver.find_elements(By.CSS_SELECTOR, "div.chart")
        check(len(charts) == 3, f"three channels, three charts: {len(charts)}")
        check([c.get_attribute("data-drawn") for c in charts] == ["10", "10", "10"],
              f"each chart drew the ten stored values: {[c.get_attribute('data-drawn') for c in charts]}")
        screenshot_with_chart(driver, os.path.join(out, "logger.png"), "logger page")

        # The range changes through the form: fewer values, in the chart and the download.
        driver.execute_script(
            "document.querySelector('input[name=from]').value = '2013-05-12T14:40:00';"
            "document.querySelector('input[name=to]').value = '2013-05-12T15:00:00';")
        driver.find_element(By.CSS_SELECTOR, "form.range button").click()
        wait.until(lambda d: "from=2013-05-12T14%3A40" in d.current_url)
        wait.until(charts_drawn)
        drawn = [c.get_attribute("data-drawn") for c in driver.find_elements(By.CSS_SELECTOR, "div.chart")]
        check(drawn == ["3", "3", "3"], f"the new range holds three values a channel: {drawn}")
        screenshot_with_chart(driver, os.path.join(out, "range.png"), "changed range")
        href = driver.find_element(By.LINK_TEXT, "CSV").get_attribute("href")
        csv = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0], {credentials: 'same-origin'}).then(r => r.text()).then(done, e => done('ERROR ' + e));",
            href)
        with open(os.path.join(out, "download.csv"), "w", newline="") as f:
            f.write(csv)
    finally:
        driver.quit()
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
