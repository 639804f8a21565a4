"""The record card's command file written by hand with Selenium 4, as a user would write it to
work a list of IDs in several browsers: N worker threads over one queue, a browser each.

Usage: selenium_card.py CHROMEDRIVER BROWSER URL IDS_FILE OUT_CSV STATS_JSON THREADS
"""

import csv
import json
import queue
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

chromedriver, browser, url, ids_file, out_csv, stats_json, threads = sys.argv[1:8]

with open(ids_file, encoding="utf-8") as f:
    ids = queue.Queue()
    for line in f:
        if line.strip():
            ids.put(line.strip())

rows, rows_lock = [], threading.Lock()
# Measurement only, not part of the user's script: when each worker had each page open.
opened = {}
failures = []


def worker(number):
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    try:
        driver.maximize_window()
        mine = opened.setdefault(number, [])

        def present(xpath, timeout=10):
            return WebDriverWait(driver, timeout).until(
                EC.presence_of_element_located((By.XPATH, xpath)))

        def clickable(xpath, timeout=10):
            return WebDriverWait(driver, timeout).until(EC.element_to_be_clickable((By.XPATH, xpath)))

        while True:
            try:
                id_ = ids.get_nowait()
            except queue.Empty:
                break
            driver.get(url + id_)
            mine.append((time.time(), id_))
            surname = present("//input[@id='surname']")
            surname.clear()
            surname.send_keys("Иванов")
            present("//input[@id='phone']").send_keys("12345")
            Select(clickable("//select[@id='status']")).select_by_index(2)
            clickable("//button[@id='save']").click()
            saved = present("//span[@id='saved']").text
            with rows_lock:
                rows.append([id_, saved])
    except Exception as e:  # the bench reports it; the other workers go on
        failures.append(f"worker {number}: {e!r}")
    finally:
        driver.quit()


started = time.time()
workers = [threading.Thread(target=worker, args=(k + 1,)) for k in range(int(threads))]
for w in workers:
    w.start()
for w in workers:
    w.join()
with open(out_csv, "w", newline="", encoding="utf-8") as out:
    csv.writer(out, delimiter=";").writerows(rows)
with open(stats_json, "w") as f:
    json.dump({"started": started, "opened": opened, "failures": failures}, f)
sys.exit(1 if failures else 0)
