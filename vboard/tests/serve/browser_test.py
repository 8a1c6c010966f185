#!/usr/bin/python3
"""The page of `vboard serve` in headless Chromium, on the real image with the sensor sweep.

Starts `vboard serve` on a free loopback port, opens the page through chromedriver
(python3-selenium) and checks: it loads without console errors, the calendar advances, a
sensor slider moves the shaft angle the page shows and the firmware's adc_val, pause holds
the time, a watch added on the page shows the board's value. Saves a screenshot, then ends
Chromium and the server (Ctrl-C: it must stop cleanly) and removes its profile folder.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

failures = []
passed = []


def check(condition, what):
    print(('ok: ' if condition else 'FAILED: ') + what, flush=True)
    (passed if condition else failures).append(what)
    return condition


def start_server(args):
    server = subprocess.Popen(
        [args.vboard, 'serve', args.firmware, '--listen', '127.0.0.1:0', '--boot', '4s',
         '--start', '50s', '--adc-csv', args.sweep],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    match = re.search(r'http://127\.0\.0\.1:(\d+)/', line)
    if not match:
        server.kill()
        sys.exit('vboard serve did not say where it listens: ' + line + server.stderr.read())
    return server, 'http://127.0.0.1:%s/' % match.group(1)


def start_browser(args, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = args.chromium
    for flag in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--window-size=1400,1000', '--user-data-dir=' + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium's sandbox refuses to run as root
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service(args.chromedriver), options=options)


def text(browser, element_id):
    return browser.execute_script(
        'return document.getElementById(arguments[0]).textContent;', element_id)


def wait_for(browser, condition, what, seconds=30):
    try:
        WebDriverWait(browser, seconds, poll_frequency=0.2).until(lambda b: condition())
        return check(True, what)
    except Exception:  # a timeout, or the page gone
        return check(False, what)


def number(browser, element_id):
    try:
        return float(text(browser, element_id))
    except ValueError:
        return None


def run_checks(browser, url):
    browser.get(url)
    wait_for(browser, lambda: text(browser, 'status') == 'controlling', 'the page controls')
    wait_for(browser, lambda: re.match(r'\d\d:\d\d:\d\d', text(browser, 'rtc')),
             'the RTC calendar shows')

    first = text(browser, 'rtc')
    wait_for(browser, lambda: text(browser, 'rtc') != first, 'the calendar advances')

    angle_before = number(browser, 'motor1')
    slider = browser.find_element(By.ID, 'slider1')
    slider.click()
    slider.send_keys(Keys.END)  # the far end of the range: 4095 counts
    wait_for(browser, lambda: text(browser, 'input1') == '4095',
             'the slider sets the analog input to 4095 counts')
    wait_for(browser, lambda: number(browser, 'adcval1') is not None and
             number(browser, 'adcval1') >= 4000, 'adc_val[0] on the board reads the slider')
    wait_for(browser, lambda: number(browser, 'motor1') is not None and
             number(browser, 'motor1') != angle_before,
             'the shaft angle follows the slider (was %s, now %s)' %
             (angle_before, text(browser, 'motor1')))

    browser.find_element(By.ID, 'pause').click()
    wait_for(browser, lambda: text(browser, 'actual-speed').startswith('paused'), 'paused')
    held = text(browser, 'virtual-time')
    time.sleep(1.5)
    check(text(browser, 'virtual-time') == held, 'pause holds the time at ' + held)

    browser.find_element(By.ID, 'watch-expr').send_keys('adc_val[0]')
    browser.find_element(By.ID, 'watch-add').click()

    # Read in one go: the page redraws the table with every snapshot.
    def watched():
        return browser.execute_script(
            "return [...document.querySelectorAll('#watches tbody tr')]"
            ".map((r) => [...r.cells].map((c) => c.textContent))"
            ".filter((cells) => cells[0] === 'adc_val[0]').map((cells) => cells[1]);")
    wait_for(browser, lambda: watched(), 'the watch shows')
    values = watched()
    check(values and values[0] == text(browser, 'adcval1'),
          'the watch shows the board value (%s, the firmware readout %s)' %
          (values, text(browser, 'adcval1')))

    # The register panel names each field with its value: the crystal is on after bring-up.
    Select(browser.find_element(By.ID, 'peripheral')).select_by_value('RCC')

    def field_shown(register, field):
        return browser.execute_script(
            "const row = [...document.querySelectorAll('#registers tbody tr')]"
            ".find((r) => r.cells[0].textContent === arguments[0]);"
            "const span = row && row.querySelector('[data-field=\"' + arguments[1] + '\"]');"
            "return span ? span.textContent : null;", register, field)
    wait_for(browser, lambda: field_shown('RCC.CR', 'HSEON') == 'HSEON=1',
             'the register panel shows RCC.CR HSEON=1 (shows %s)' %
             field_shown('RCC.CR', 'HSEON'))
    check(field_shown('RCC.CFGR', 'PLLMULL') == 'PLLMULL=7',
          'the register panel shows RCC.CFGR PLLMULL=7 (shows %s)' %
          field_shown('RCC.CFGR', 'PLLMULL'))

    browser.find_element(By.ID, 'resume').click()
    browser.find_element(By.CSS_SELECTOR, '#speeds button[data-speed="max"]').click()
    time.sleep(2)  # a few firmware track points on the sky chart for the screenshot
    severe = [entry for entry in browser.get_log('browser')
              if entry['level'] in ('SEVERE', 'WARNING')]
    check(not severe, 'no console errors: %s' % severe)


def main():
    parser = argparse.ArgumentParser()
    for name in ['vboard', 'firmware', 'sweep', 'chromium', 'chromedriver', 'screenshot']:
        parser.add_argument('--' + name, required=True)
    args = parser.parse_args()

    server, url = start_server(args)
    profile = tempfile.mkdtemp(prefix='vboard-serve-chromium-')
    browser = None
    try:
        browser = start_browser(args, profile)
        run_checks(browser, url)
        check(browser.save_screenshot(args.screenshot), 'screenshot in ' + args.screenshot)
    finally:
        if browser is not None:
            browser.quit()
        server.send_signal(signal.SIGINT)
        try:
            out, err = server.communicate(timeout=30)
            check(server.returncode == 0 and 'stopped' in out,
                  'Ctrl-C ends the server cleanly (exit %s) %s' % (server.returncode, err))
        except subprocess.TimeoutExpired:
            server.kill()
            server.communicate()
            check(False, 'Ctrl-C ends the server')
        shutil.rmtree(profile, ignore_errors=True)
    print('browser: %d passed, %d failed' % (len(passed), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
