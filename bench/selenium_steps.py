"""The benchmark's command file written by hand with Selenium 4, as a user would write it.

Usage: selenium_steps.py CHROMEDRIVER BROWSER URL URL_TAIL IDS_FILE OUT_CSV STATS_JSON [late]
With "late", each page only waits for the late button and clicks it (the reaction pages).
"""

import csv
import json
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

chromedriver, browser, url, url_tail, ids_file, out_csv, stats_json = sys.argv[1:8]
late_only = sys.argv[8:] == ["late"]

options = webdriver.ChromeOptions()
options.binary_location = browser
driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)

# Measurement only, not part of the user's script: counts the requests each page sends.
requests = []
_execute = driver.command_executor.execute
def counted(command, params):
    requests.append(command)
    return _execute(command, params)
driver.command_executor.execute = counted

driver.maximize_window()


def present(xpath, timeout=5):
    return WebDriverWait(driver, timeout).until(EC.presence_of_element_located((By.XPATH, xpath)))


def clickable(xpath, timeout=5):
    return WebDriverWait(driver, timeout).until(EC.element_to_be_clickable((By.XPATH, xpath)))


per_page = []
with open(ids_file, encoding="utf-8") as f:
    ids = [line.strip() for line in f if line.strip()]
with open(out_csv, "w", newline="", encoding="utf-8") as out:
    writer = csv.writer(out, delimiter=";")
    for id_ in ids:
        before = len(requests)
        driver.get(url + id_ + url_tail)
        row = [id_]
        if late_only:
            clickable("//button[@id='late']").click()
            writer.writerow(row)
            per_page.append(len(requests) - before)
            continue
        Select(clickable("//select[@id='city']")).select_by_index(2)
        driver.execute_script("arguments[0].click();", present("//input[@id='agree']"))
        present("//input[@id='name']").send_keys("Иванов")
        phone = present("//input[@id='phone']")
        phone.clear()
        ActionChains(driver).move_to_element(phone).click().send_keys("12345").perform()
        clickable("//button[@id='present']").click()
        ActionChains(driver).double_click(clickable("//div[@id='dbl']")).perform()
        driver.execute_script("arguments[0].value = arguments[1];", present("//input[@id='date']"),
                              "2024-07-15")
        driver.execute_script("arguments[0].scrollIntoView();", present("//div[@id='far']"))
        row.append(present("//p[@id='id']").text)
        row.append(present("//input[@id='phone']").get_attribute("value"))
        n = 1
        while True:
            try:
                cell = present(f"//table[@id='t']/tbody/tr[{n}]/td[2]", 0.5)
            except TimeoutException:
                break
            row.append(cell.text)
            n += 1
        time.sleep(0)
        writer.writerow(row)
        per_page.append(len(requests) - before)

with open(stats_json, "w") as f:
    json.dump({"requests_per_page": per_page, "commands": requests}, f)
driver.quit()
