// Finding and answering Framelux's approval prompts on the X display, for
// the end-to-end clients. The prompt is the application's visible
// 420-point-wide window; its buttons are not X windows of their own, so
// they are found in a screenshot.

import { execFileSync } from "node:child_process";
import { fail } from "./check_helpers.mjs";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const x = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();

export function findPanel(appPid) {
  let ids = [];
  try {
    ids = x("search", "--onlyvisible", "--pid", String(appPid)).split("\n").filter(Boolean);
  } catch {
    return null;
  }
  for (const id of ids) {
    const geometry = Object.fromEntries(
      x("getwindowgeometry", "--shell", id).split("\n").map((line) => line.split("=")));
    if (Number(geometry.WIDTH) === 420) return { id, x: +geometry.X, y: +geometry.Y, w: 420, h: +geometry.HEIGHT };
  }
  return null;
}

export async function waitForPanel(appPid, ms) {
  for (let waited = 0; waited < ms; waited += 100) {
    const panel = findPanel(appPid);
    if (panel) return panel;
    await sleep(100);
  }
  return null;
}

const isBlue = (r, g, b) => Math.abs(r - 47) < 12 && Math.abs(g - 111) < 12 && Math.abs(b - 228) < 12;

// The pixels of one line of the screenshot, [r, g, b] per x or y.
function line(shot, geometry) {
  const text = execFileSync("convert", [shot, "-depth", "8", "-crop", geometry, "+repage", "txt:-"], { encoding: "utf8" });
  const pixels = [];
  for (const row of text.split("\n")) {
    const m = /^(\d+),(\d+): \((\d+),(\d+),(\d+)/.exec(row);
    if (m) pixels[+m[1] + +m[2]] = [+m[3], +m[4], +m[5]];
  }
  return pixels;
}

// The y of the middle of the panel's button row: the prominent (blue)
// button sits at the right end of it, whatever the footer beside it takes.
export function buttonRowY(panel, shot) {
  const column = line(shot, `1x${panel.h}+${panel.x + panel.w - 30}+${panel.y}`);
  const blue = column.map((p, y) => (p && isBlue(...p) ? y : -1)).filter((y) => y >= 0);
  if (!blue.length) throw new Error("no blue button in the panel");
  return panel.y + Math.round((blue[0] + blue[blue.length - 1]) / 2);
}

// The left edge of the prominent (blue) button in the panel's button row.
export function blueButtonLeft(panel, shot, y = buttonRowY(panel, shot)) {
  const row = line(shot, `${panel.w}x1+${panel.x}+${y}`);
  const left = row.findIndex((p) => p && isBlue(...p));
  if (left < 0) throw new Error("no blue button in the panel's button row");
  return panel.x + left;
}

// Waits for a category prompt and clicks "Allow Once" (the blue button),
// "Always Allow" (the one left of it) or "Don't Allow" (the left-most).
export async function answerCategoryPrompt(appPid, button, shot) {
  const panel = await waitForPanel(appPid, 15000);
  if (!panel) throw new Error("no category prompt appeared");
  await sleep(300); // let it paint
  execFileSync("import", ["-window", "root", shot]);
  const y = buttonRowY(panel, shot);
  const left = blueButtonLeft(panel, shot, y);
  let bx = left + 12;
  if (button === "allowAlways") bx = left - 30;
  if (button === "deny") bx = leftButtonCentre(panel, shot, left, y);
  x("mousemove", "--sync", String(bx), String(y));
  x("click", "1");
  return panel;
}

// "Don't Allow", the button two places left of the blue one. Along the
// middle of the button row, a button (its fill, border and label) differs
// from the panel and the gaps between buttons do not; from the blue button
// leftward the first wide run is "Always Allow", the second "Don't Allow".
function leftButtonCentre(panel, shot, blueLeft, y) {
  const width = blueLeft - panel.x;
  const pixels = line(shot, `${width}x1+${panel.x}+${y}`);
  const background = pixels[width - 2];
  const differs = (p) => p && Math.abs(p[0] - background[0]) + Math.abs(p[1] - background[1]) + Math.abs(p[2] - background[2]) > 30;
  const runs = [];
  for (let i = width - 1; i >= 0; i--) {
    if (!differs(pixels[i])) continue;
    const last = runs[runs.length - 1];
    if (last && last.start - i <= 3) last.start = i; // a label's letters stay one run
    else runs.push({ start: i, end: i });
  }
  const buttons = runs.filter((r) => r.end - r.start >= 30);
  if (buttons.length < 2) throw new Error("no button two places left of the blue one: " + JSON.stringify(runs));
  return panel.x + Math.round((buttons[1].start + buttons[1].end) / 2);
}

// answerCategoryPrompt, tried again until its buttons are found (a loaded
// machine may shoot the panel before it has painted; nothing is clicked
// until they are); after 30 s the run fails.
export async function answerCategoryPromptOrFail(appPid, button, shot) {
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      await answerCategoryPrompt(appPid, button, shot);
      return;
    } catch (error) {
      if (Date.now() > deadline) fail(String(error.message ?? error));
      await sleep(500);
    }
  }
}

// The ids of the process's visible windows titled exactly `title`.
export function windowsTitled(appPid, title) {
  try {
    return x("search", "--all", "--onlyvisible", "--pid", String(appPid), "--name", `^${title}$`)
      .split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

// Waits until a window titled `title` is shown (or, with shown false, until
// none is); true when that happened within `ms`.
export async function waitForTitled(appPid, title, ms, shown = true) {
  for (let waited = 0; waited < ms; waited += 100) {
    if ((windowsTitled(appPid, title).length > 0) === shown) return true;
    await sleep(100);
  }
  return false;
}

// A left-button drag from one point to another, paced like a hand.
export async function drag(from, to) {
  x("mousemove", "--sync", String(from.x), String(from.y));
  await sleep(50);
  x("mousedown", "1");
  await sleep(30);
  x("mousemove", String(Math.round((from.x + to.x) / 2)), String(Math.round((from.y + to.y) / 2)));
  await sleep(30);
  x("mousemove", "--sync", String(to.x), String(to.y));
  await sleep(50);
  x("mouseup", "1");
}

// The size of a window with the frame the window manager draws around it.
export function framedSize(id) {
  const geometry = Object.fromEntries(x("getwindowgeometry", "--shell", id).split("\n").map((line) => line.split("=")));
  const extents = execFileSync("xprop", ["-id", id, "_NET_FRAME_EXTENTS"], { encoding: "utf8" }).split("=")[1]
    .split(",").map(Number);
  return { width: +geometry.WIDTH + extents[0] + extents[1], height: +geometry.HEIGHT + extents[2] + extents[3] };
}
