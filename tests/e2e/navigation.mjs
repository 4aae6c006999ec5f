// Navigation inside the page: moving between routes by the address fragment is a same-document
// navigation, as in a browser, so what the front end holds in memory (alarm acknowledgements,
// unlocked sections) survives it.
import {
  check,
  drive,
  freshHome,
  MAIN_SIZE,
  shown,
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
