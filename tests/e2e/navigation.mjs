// Navigation inside the page: moving between routes by the address fragment is a same-document
// navigation, as in a browser, so what the front end holds in memory (alarm acknowledgements,
// unlocked sections) survives it.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import {
  check,
  cli,
  drive,
  freshHome,
  invoke,
  MAIN_SIZE,
  screenshot,
  shown,
  sleep,
  switchToPage,
  test,
  waitFor,
} from "./harness.mjs";

await test("setting location.hash, a link click and history.back() keep the same document", async () => {
  const home = freshHome("navigation");
  const browser = await drive("navigation", home.env);
  await waitFor("main shown", () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, "index.html");
  await waitFor("the header", () =>
    browser.execute(() => !!document.querySelector("header nav")),
  );

  const mark = () =>
    browser.execute(() => {
      window.__sameDocument = "still here";
      return location.href;
    });
  const state = () =>
    browser.execute(() => ({
      marker: window.__sameDocument ?? null,
      hash: location.hash,
      type: performance.getEntriesByType("navigation")[0]?.type ?? null,
    }));
  const settle = (hash) =>
    waitFor(`the address to end in ${hash}`, async () => {
      const s = await state();
      return s.hash === hash && s;
    });

  const start = await mark();
  const cases = [
    {
      how: "location.hash",
      hash: "#/reports",
      go: () =>
        browser.execute(() => {
          location.hash = "#/reports";
        }),
    },
    {
      how: "a link click",
      hash: "#/expenses",
      go: () =>
        browser.execute(() => {
          const a = document.createElement("a");
          a.href = "#/expenses";
          document.body.append(a);
          a.click();
          a.remove();
        }),
    },
    {
      how: "history.back()",
      hash: "#/reports",
      go: () => browser.execute(() => history.back()),
    },
  ];
  for (const c of cases) {
    await c.go();
    const s = await settle(c.hash);
    // Give a reload, if one was started, the time to replace the document.
    await new Promise((r) => setTimeout(r, 500));
    const after = await state();
    check(
      after.marker === "still here",
      `${c.how} reloaded the page (from ${start}): ${JSON.stringify({ s, after })}`,
    );
    check(after.type === "navigate", `${c.how}: navigation type ${after.type}`);
  }
});

// ---------------------------------------------------------------------------------------------
// Every page and dialog in Persian, in both themes.

const DAY = 86400;

function runCli(home, command, args = {}, now) {
  const clock = now === undefined ? [] : ["--now", String(now)];
  const text = execFileSync(
    cli,
    ["--data-dir", home.dataDir, ...clock, command, JSON.stringify(args)],
    { encoding: "utf8" },
  );
  return text.trim() === "" ? null : JSON.parse(text);
}

async function openMain(name, home) {
  const browser = await drive(name, home.env);
  await waitFor("main shown", () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, "index.html");
  await waitFor("the header", () =>
    browser.execute(() => !!document.querySelector("header nav")),
  );
  return browser;
}

const goTo = (browser, hash) =>
  browser.execute((h) => {
    location.hash = h;
  }, hash);

async function shot(browser, name) {
  await sleep(400);
  const w = shown().find((x) => x.size === MAIN_SIZE);
  screenshot(name, { x: w.x, y: w.y, width: 1280, height: 800 });
}

const toasts = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll("[data-sonner-toast]")].map((t) =>
      t.textContent.trim(),
    ),
  );

// The visible texts of the page (text, placeholders) that hold Latin letters once the operator's
// own names, the wallpaper captions and the backup path are taken out, and what the page shows
// in Latin on purpose: the picture formats it names, figures with their units (the charts' 25K
// and 1.5M, the version v1.0.1, an accent's #C8081C) and the samples of the Latin data fonts.
const LATIN_SAMPLES = [
  "Tally Hub 2024 — $250,000",
  "Inter 0123",
  "Electrolize 0123",
];
function latinTexts(browser, allowed) {
  return browser.execute((allowedNames) => {
    const names = [...allowedNames].sort((a, b) => b.length - a.length);
    const captions = [...document.querySelectorAll("label[title]")]
      .filter((l) => l.querySelector("img"))
      .map((l) => l.title);
    const cleaned = (text) => {
      let t = text;
      for (const n of [...names, ...captions]) if (n) t = t.split(n).join(" ");
      return t
        .replace(/\b(JPG|PNG|WebP|db)\b/g, " ")
        .replace(/-?[0-9]+(\.[0-9]+)?[KM]\b/g, " ")
        .replace(/\bv[0-9]+(\.[0-9]+)*\b/g, " ")
        .replace(/#[0-9A-Fa-f]{6}\b/g, " ");
    };
    const found = [];
    const visible = (el) =>
      el &&
      (el.checkVisibility ? el.checkVisibility() : el.offsetParent !== null);
    const walker = document.createTreeWalker(
      document.body,
      NodeFilter.SHOW_TEXT,
    );
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || el.closest("script, style, [data-backup-destination]"))
        continue;
      if (!visible(el)) continue;
      if (/[A-Za-z]/.test(cleaned(n.textContent)))
        found.push(n.textContent.trim());
    }
    for (const el of document.querySelectorAll(
      "input[placeholder], textarea[placeholder]",
    )) {
      if (visible(el) && /[A-Za-z]/.test(cleaned(el.placeholder)))
        found.push(el.placeholder);
    }
    return [...new Set(found)];
  }, allowed);
}

await test("the main window stays on its own page: a load of the splash page or a script file in it is refused", async () => {
  const home = freshHome("own-page");
  const browser = await drive("own-page", home.env);
  await waitFor("main shown", () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, "index.html");
  await waitFor("the header", () =>
    browser.execute(() => !!document.querySelector("header nav")),
  );
  await browser.execute(() => {
    window.__ownPage = "still here";
  });
  for (const address of [
    "tallyhub://app/splashscreen.html",
    "tallyhub://app/splashscreen",
    "tallyhub://app/favicon.png",
  ]) {
    // The driver's navigation returns once the load has ended, taken or refused.
    await browser.url(address).catch(() => {});
    const now = await browser.execute(() => ({
      href: location.href,
      marker: window.__ownPage ?? null,
      header: !!document.querySelector("header nav"),
    }));
    check(
      now.href.includes("index.html") &&
        now.marker === "still here" &&
        now.header,
      `${address}: ${JSON.stringify(now)}`,
    );
  }
  // Its own page still loads anew.
  await browser.url("tallyhub://app/index.html?again#/reports").catch(() => {});
  await waitFor("the main page loaded again", () =>
    browser.execute(
      () =>
        !window.__ownPage &&
        location.hash === "#/reports" &&
        !!document.querySelector("header nav"),
    ),
  );
});

await test("an address that names no page says so in Persian under the header, and leads back", async () => {
  const home = freshHome("not-found");
  const browser = await openMain("not-found", home);
  await goTo(browser, "#/no/such/page");
  const page = await waitFor("the not-found page", () =>
    browser.execute(() => {
      const box = document.querySelector("[data-not-found]");
      return (
        box && {
          heading: box.querySelector("h1")?.textContent.trim(),
          header: !!document.querySelector("header nav"),
          text: document.body.innerText,
        }
      );
    }),
  );
  check(page.heading === "صفحه پیدا نشد", `heading: ${page.heading}`);
  check(page.header, "the header is there");
  check(!/Not Found|404/.test(page.text), `the framework's text: ${page.text}`);
  for (const theme of ["dark", "light"]) {
    await browser.execute(
      (t) => localStorage.setItem("tally-hub-theme-v5", t),
      theme,
    );
    await browser.refresh();
    await waitFor("the not-found page again", () =>
      browser.execute(() => !!document.querySelector("[data-not-found] a")),
    );
    await shot(browser, `not-found-${theme}.png`);
  }
  await (await browser.$("[data-not-found] a")).click();
  await waitFor("the board", () =>
    browser.execute(
      () =>
        location.hash === "#/" && !document.querySelector("[data-not-found]"),
    ),
  );
});

await test("a header section or settings link chosen with Enter keeps the focus; Shift+Tab goes back along the header", async () => {
  const home = freshHome("keep-focus");
  const browser = await openMain("keep-focus", home);
  const focused = () =>
    browser.execute(() => {
      const el = document.activeElement;
      return {
        href: el?.getAttribute("href") ?? null,
        tag: el?.tagName ?? null,
        label: el?.getAttribute("aria-label") ?? el?.textContent.trim() ?? null,
        route: location.hash,
      };
    });
  for (const [href, marker, previous] of [
    ["#/buffet", '[data-page="buffet"]', "#/"],
    ["#/reports", '[data-page="reports"]', "#/customers"],
    ["#/settings", "#settings-general", null],
  ]) {
    await browser.execute(
      (h) => document.querySelector(`header nav a[href="${h}"]`).focus(),
      href,
    );
    await browser.keys("Enter");
    await waitFor(`the page of ${href}`, () =>
      browser.execute((m) => !!document.querySelector(m), marker),
    );
    await sleep(300);
    const now = await focused();
    check(now.href === href, `after Enter on ${href} the focus is on ${JSON.stringify(now)}`);
    if (previous) {
      await browser.keys(["Shift", "Tab"]);
      const back = await focused();
      check(back.href === previous, `Shift+Tab from ${href} went to ${JSON.stringify(back)}`);
    }
  }
  // The settings bar's links too.
  await browser.execute(() =>
    document.querySelector('[data-settings-bar] a[href="#/settings/game"]').focus(),
  );
  await browser.keys("Enter");
  await waitFor("the game settings", () =>
    browser.execute(() => !!document.querySelector('input[aria-label="بلندی صدا"]')),
  );
  await sleep(300);
  const bar = await focused();
  check(bar.href === "#/settings/game", `after Enter in the settings bar: ${JSON.stringify(bar)}`);
});

await test("every page and dialog speaks Persian: no Latin but names, captions and figures; the slips of the screenshots mended", async () => {
  const home = freshHome("persian");
  // The bill below is played today, which needs minutes of the day behind it: a run in the first
  // ten minutes after midnight waits for them.
  const midnight = () => Math.floor(new Date().setHours(0, 0, 0, 0) / 1000);
  await waitFor(
    "ten minutes of the day",
    () => Date.now() / 1000 - midnight() >= 600,
    660000,
    1000,
  );
  const now = Math.floor(Date.now() / 1000);
  runCli(home, "list_stations");
  const types = runCli(home, "list_station_types");
  const stations = runCli(home, "list_stations");
  const modeOf = (stationId) =>
    types.find(
      (t) => t.id === stations.find((s) => s.id === stationId).stationTypeId,
    ).modes[0].id;
  const customer = runCli(home, "save_customer", {
    input: {
      id: null,
      code: 0,
      firstName: "سارا",
      lastName: "محمدی",
      phone: "09121111111",
      birthYear: 1375,
      birthMonth: 5,
      birthDay: 12,
      note: "",
      address: "",
    },
  });
  // Played today on PS5 1, moved to بیلیارد, settled with a debt.
  const t0 = Math.max(
    now - 5400,
    Math.floor(new Date().setHours(0, 0, 0, 0) / 1000) + 60,
  );
  const span = Math.floor((now - 120 - t0) / 3);
  const bill = runCli(
    home,
    "start_session",
    {
      input: {
        stationId: 1,
        modeId: modeOf(1),
        limitKind: "open",
        limitValue: null,
        customerId: customer,
        note: "",
      },
    },
    t0,
  );
  runCli(
    home,
    "transfer_session",
    { sessionId: bill, stationId: 5, modeId: modeOf(5) },
    t0 + span,
  );
  runCli(home, "stop_session", { sessionId: bill }, t0 + 2 * span);
  runCli(
    home,
    "settle_session",
    {
      sessionId: bill,
      input: {
        payments: [{ method: "cash", amount: 1000 }],
        discountAmount: 0,
        applyRounding: false,
        leaveDebt: true,
      },
    },
    t0 + 2 * span + 30,
  );
  const pc = stations.find((s) => s.id === 6);
  runCli(home, "save_station", { input: { ...pc, rentalDailyPrice: 150000 } });
  // A rental back and not settled; a bill running.
  const lent = runCli(
    home,
    "start_rental",
    {
      input: {
        stationId: 6,
        customerId: customer,
        days: 1,
        note: "",
        depositAmount: 0,
        depositMethod: null,
        depositNote: "",
      },
    },
    now - DAY - 1800,
  );
  runCli(home, "stop_session", { sessionId: lent }, now - 600);
  runCli(
    home,
    "start_session",
    {
      input: {
        stationId: 2,
        modeId: modeOf(2),
        limitKind: "duration",
        limitValue: 7200,
        customerId: null,
        note: "",
      },
    },
    now - 600,
  );
  for (const [title, category, amount] of [
    ["قبض برق", "قبوض", 900000],
    ["اجاره", "اجاره", 12000000],
    ["تعمیر دسته", "تعمیرات", 350000],
  ])
    runCli(home, "save_expense", {
      input: {
        id: null,
        title,
        category,
        amount,
        spentAt: now - 3600,
        note: "",
        remind: false,
      },
    });

  const browser = await openMain("persian", home);
  // Names of the venue's own records are the operator's text.
  const names = [];
  for (const [cmd, pick] of [
    ["list_stations", (r) => r.name],
    ["list_station_types", (r) => [r.name, ...r.modes.map((m) => m.name)]],
    ["list_products", (r) => r.name],
    ["list_services", (r) => r.name],
  ]) {
    const reply = await invoke(browser, cmd);
    for (const r of reply.value ?? []) names.push(...[pick(r)].flat());
  }
  // Web-view checks never speak: an English bubble would fire "invalid".
  await browser.execute(() => {
    window.__invalid = [];
    document.addEventListener(
      "invalid",
      (e) => window.__invalid.push(e.target.id || e.target.name),
      true,
    );
  });

  const pages = [
    ["/", "board", "article[data-station]"],
    ["/buffet", "buffet", "table"],
    ["/customers", "customers", "table"],
    ["/reports", "reports", "[data-tab]"],
    ["/expenses", "expenses", "[data-category-split]"],
    ["/settings", "settings", "#settings-backup"],
    ["/settings/stations", "stations", "main h1, main h2"],
    ["/settings/game", "game", "main h1, main h2"],
    ["/no/such/page", "not-found", "[data-not-found]"],
  ];
  const latin = {};
  const look = async (where) => {
    const found = await latinTexts(browser, [...names, ...LATIN_SAMPLES]);
    if (found.length) latin[where] = found;
  };
  for (const theme of ["dark", "light"]) {
    await browser.execute(
      (t) => localStorage.setItem("tally-hub-theme-v5", t),
      theme,
    );
    await browser.refresh();
    await waitFor("the header", () =>
      browser.execute(() => !!document.querySelector("header nav")),
    );
    for (const [hash, name, ready] of pages) {
      await goTo(browser, `#${hash}`);
      await waitFor(`the ${name} page`, () =>
        browser.execute((sel) => !!document.querySelector(sel), ready),
      );
      await sleep(600);
      await look(name);
      if (name === "reports") {
        for (const tab of await browser.execute(() =>
          [...document.querySelectorAll("[data-tab]")].map(
            (t) => t.dataset.tab,
          ),
        )) {
          await browser.execute(
            (t) => document.querySelector(`[data-tab="${t}"]`).click(),
            tab,
          );
          await sleep(900);
          await look(`reports ${tab}`);
          if (theme === "dark" || ["day", "customers", "month"].includes(tab))
            await shot(browser, `persian-reports-${tab}-${theme}.png`);
        }
        continue;
      }
      await shot(browser, `persian-${name}-${theme}.png`);
    }
  }
  check(
    Object.keys(latin).length === 0,
    `Latin on the pages: ${JSON.stringify(latin)}`,
  );

  // The reports: station names joined in Persian, the debtors' header a plain header, the
  // category bars starting in one column.
  await goTo(browser, "#/reports");
  await waitFor("the tabs", () =>
    browser.execute(() => !!document.querySelector('[data-tab="day"]')),
  );
  await browser.execute(() =>
    document.querySelector('[data-tab="day"]').click(),
  );
  const day = await waitFor("the day's bills", () =>
    browser.execute(() => {
      const cells = [...document.querySelectorAll("td")].map(
        (td) => td.textContent,
      );
      return (
        cells.some((c) => c.includes("PS5 1")) &&
        cells.filter((c) => c.includes("PS5 1"))
      );
    }),
  );
  check(
    day.some(
      (c) => c.includes("PS5 1، بیلیارد") || c.includes("بیلیارد، PS5 1"),
    ) && !day.some((c) => /PS5 1,|,PS5 1/.test(c)),
    `station names: ${JSON.stringify(day)}`,
  );
  await browser.execute(() =>
    document.querySelector('[data-tab="customers"]').click(),
  );
  const headers = await waitFor("the debtors' table", () =>
    browser.execute(() => {
      const th = [...document.querySelectorAll("th")];
      const debt = th.find((h) => h.textContent.trim() === "بدهی");
      const name = th.find((h) => h.textContent.trim() === "موبایل");
      const cell = [...document.querySelectorAll("td")].find((td) =>
        td.className.includes("text-down"),
      );
      return (
        debt &&
        name &&
        cell && {
          debt: getComputedStyle(debt).color,
          other: getComputedStyle(name).color,
          figure: getComputedStyle(cell).color,
        }
      );
    }),
  );
  check(
    headers.debt === headers.other && headers.figure !== headers.other,
    `debtors' colours: ${JSON.stringify(headers)}`,
  );
  await browser.execute(() =>
    document.querySelector('[data-tab="month"]').click(),
  );
  const bars = await waitFor("the category bars", () =>
    browser.execute(() => {
      const list = document.querySelector("[data-expense-categories] ul");
      if (!list) return false;
      return [...list.querySelectorAll("li")].map((li) => {
        const track = li.children[1].getBoundingClientRect();
        return { right: Math.round(track.right), left: Math.round(track.left) };
      });
    }),
  );
  check(
    bars.length >= 3 &&
      new Set(bars.map((b) => b.right)).size === 1 &&
      new Set(bars.map((b) => b.left)).size === 1,
    `category bars: ${JSON.stringify(bars)}`,
  );

  await browser.execute(() =>
    document
      .querySelector("[data-expense-categories]")
      .scrollIntoView({ block: "center" }),
  );
  await shot(browser, "persian-reports-categories-light.png");

  // The customer dialog: the birth-date labels on the right of their fields.
  for (const theme of ["dark", "light"]) {
    await browser.execute(
      (t) => localStorage.setItem("tally-hub-theme-v5", t),
      theme,
    );
    await browser.refresh();
    await waitFor("the header", () =>
      browser.execute(() => !!document.querySelector("header nav")),
    );
    await goTo(browser, "#/customers");
    await waitFor("the customers", () =>
      browser.execute(() => {
        const add = [...document.querySelectorAll("main button")].find(
          (b) => b.textContent.trim() === "مشتری جدید",
        );
        return add && (add.click(), true);
      }),
    );
    const birth = await waitFor("the customer dialog", () =>
      browser.execute(() => {
        const dialog = document.querySelector("[role=dialog]");
        if (!dialog) return false;
        return ["سال", "ماه", "روز"].map((word) => {
          const label = [...dialog.querySelectorAll("label")].find(
            (l) => l.textContent.trim() === word,
          );
          const input = document.getElementById(label.htmlFor);
          const range = document.createRange();
          range.selectNodeContents(label);
          return {
            word,
            text: Math.round(range.getBoundingClientRect().right),
            field: Math.round(input.getBoundingClientRect().right),
            x: Math.round(input.getBoundingClientRect().left),
          };
        });
      }),
    );
    // The rows of the form are evenly spaced: no extra gap under the birth date.
    const gaps = await browser.execute(() => {
      const dialog = document.querySelector("[role=dialog]");
      const field = (word) => {
        const label = [...dialog.querySelectorAll("label")].find(
          (l) => l.textContent.trim() === word,
        );
        return {
          label: label.getBoundingClientRect(),
          input: document.getElementById(label.htmlFor).getBoundingClientRect(),
        };
      };
      const title = dialog
        .querySelector("#customer-birth, legend")
        .getBoundingClientRect();
      return {
        above: Math.round(title.top - field("موبایل").input.bottom),
        below: Math.round(
          field("آدرس منزل (برای کرایه بیرون)").label.top -
            field("سال").input.bottom,
        ),
      };
    });
    check(
      gaps.above === gaps.below,
      `gaps around the birth date: ${JSON.stringify(gaps)}`,
    );
    check(
      birth.every((b) => Math.abs(b.text - b.field) <= 1),
      `birth-date labels: ${JSON.stringify(birth)}`,
    );
    check(
      birth[0].x < birth[1].x && birth[1].x < birth[2].x,
      `year, month, day from the left: ${JSON.stringify(birth)}`,
    );
    await look("customer dialog");
    await shot(browser, `persian-customer-dialog-${theme}.png`);
  }
  // The expense dialog is looked at in the dark theme.
  await browser.execute(() =>
    localStorage.setItem("tally-hub-theme-v5", "dark"),
  );
  await browser.refresh();
  await waitFor("the header", () =>
    browser.execute(() => !!document.querySelector("header nav")),
  );
  await browser.execute(() => {
    window.__invalid = [];
    document.addEventListener(
      "invalid",
      (e) => window.__invalid.push(e.target.id || e.target.name),
      true,
    );
  });

  // The expense dialog: saved with no title, the program's sentence and no bubble.
  await goTo(browser, "#/expenses");
  await waitFor("the expenses", () =>
    browser.execute(() => !!document.querySelector("[data-category-split]")),
  );
  await (await browser.$('//button[normalize-space()="ثبت هزینه"]')).click();
  await waitFor("the expense dialog", () =>
    browser.execute(() => !!document.querySelector("#expense-title")),
  );
  await look("expense dialog");
  await (
    await browser.$('//div[@role="dialog"]//button[normalize-space()="ذخیره"]')
  ).click();
  // The refusal stands in the dialog's footer, beside its button.
  const refused = await waitFor("the refusal", async () => {
    const t = await browser.execute(() =>
      [...document.querySelectorAll('[role="dialog"] [role="alert"]')].map((a) =>
        a.textContent.trim(),
      ),
    );
    return t.length > 0 && t;
  });
  const invalid = await browser.execute(() => window.__invalid);
  check(
    invalid.length === 0,
    `web-view checks fired: ${JSON.stringify(invalid)}`,
  );
  check(
    refused.some((t) => t.includes("عنوان")) &&
      !refused.some((t) => /[A-Za-z]/.test(t)),
    `refusal: ${JSON.stringify(refused)}`,
  );
  await shot(browser, "persian-expense-dialog-refused-dark.png");
  check(
    Object.keys(latin).length === 0,
    `Latin in the dialogs: ${JSON.stringify(latin)}`,
  );
});

await test("the backup folder opens on a fresh install: made when missing, a computer without a file manager told so in Persian; its name stays in view", async () => {
  const home = freshHome("backup-folder");
  const browser = await openMain("backup-folder", home);
  await goTo(browser, "#/settings");
  const shownPath = await waitFor("the backup destination", () =>
    browser.execute(() => {
      const el = document.querySelector("[data-backup-destination]");
      if (!el || !el.title) return false;
      const tail = el.lastElementChild;
      return {
        title: el.title,
        text: el.textContent,
        tail: tail.textContent,
        // the box is as wide as the text it holds: nothing of it cut off
        whole: (() => {
          const range = document.createRange();
          range.selectNodeContents(tail);
          return (
            range.getBoundingClientRect().width <=
            tail.getBoundingClientRect().width + 0.01
          );
        })(),
        cut:
          el.firstElementChild.scrollWidth > el.firstElementChild.clientWidth,
      };
    }),
  );
  // Whole, or its first folders and "…" for the rest: no folder's name cut.
  const [kept] = shownPath.text.split("…");
  check(
    shownPath.title.endsWith("TallyHub Backups") &&
      !shownPath.cut &&
      (shownPath.text === shownPath.title ||
        (shownPath.text.endsWith("/…/TallyHub Backups") &&
          shownPath.title.startsWith(kept))),
    `destination: ${JSON.stringify(shownPath)}`,
  );
  check(
    shownPath.tail === "/TallyHub Backups" && shownPath.whole,
    `the last folder's name in view: ${JSON.stringify(shownPath)}`,
  );
  check(!fs.existsSync(shownPath.title), "no backup made the folder yet");
  await browser.execute(() =>
    document
      .getElementById("settings-backup")
      .scrollIntoView({ block: "center" }),
  );
  await (await browser.$('button[aria-label="باز کردن پوشه پشتیبان"]')).click();
  const said = await waitFor("the answer", async () => {
    const t = await toasts(browser);
    return t.length > 0 && t;
  });
  check(
    fs.existsSync(shownPath.title) &&
      fs.statSync(shownPath.title).isDirectory(),
    "the folder is made",
  );
  // This machine has no application for folders.
  check(
    JSON.stringify(said) ===
      JSON.stringify([
        "برای باز کردن پوشه‌ها برنامه‌ای روی این رایانه تنظیم نشده است",
      ]),
    `toast: ${JSON.stringify(said)}`,
  );
  await shot(browser, "backup-folder-dark.png");
  await browser.execute(() =>
    localStorage.setItem("tally-hub-theme-v5", "light"),
  );
  await browser.refresh();
  await waitFor("the settings", () =>
    browser.execute(
      () => !!document.querySelector("[data-backup-destination]")?.title,
    ),
  );
  await browser.execute(() =>
    document
      .getElementById("settings-backup")
      .scrollIntoView({ block: "center" }),
  );
  await shot(browser, "backup-folder-light.png");
});
