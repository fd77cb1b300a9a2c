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
    ids = x("search", "--onlyvisible", "--pid", String(appPid), "").split("\n").filter(Boolean);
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

// The y of the panel's button row.
export const buttonRowY = (panel) => panel.y + panel.h - 16 - 12;

// The left edge of the prominent (blue) button in the panel's button row.
export function blueButtonLeft(panel, shot) {
  const y = buttonRowY(panel);
  const row = execFileSync("convert", [shot, "-depth", "8", "-crop", `${panel.w}x1+${panel.x}+${y}`, "+repage", "txt:-"],
                           { encoding: "utf8" });
  for (const line of row.split("\n")) {
    const m = /^(\d+),0: \((\d+),(\d+),(\d+)/.exec(line);
    if (m && Math.abs(+m[2] - 47) < 12 && Math.abs(+m[3] - 111) < 12 && Math.abs(+m[4] - 228) < 12)
      return panel.x + Number(m[1]);
  }
  throw new Error("no blue button in the panel's button row");
}

// Waits for a category prompt and clicks "Allow Once" (the blue button),
// "Always Allow" (the one left of it) or "Don't Allow" (the left-most).
export async function answerCategoryPrompt(appPid, button, shot) {
  const panel = await waitForPanel(appPid, 15000);
  if (!panel) throw new Error("no category prompt appeared");
  await sleep(300); // let it paint
  execFileSync("import", ["-window", "root", shot]);
  const left = blueButtonLeft(panel, shot);
  let bx = left + 12;
  if (button === "allowAlways") bx = left - 30;
  if (button === "deny") bx = leftButtonCentre(panel, shot, left);
  x("mousemove", "--sync", String(bx), String(buttonRowY(panel)));
  x("click", "1");
  return panel;
}

// "Don't Allow", the button two places left of the blue one: on a line
// through the buttons above their labels only the buttons' borders differ
// from the panel; from the blue button leftward they are the right and left
// borders of "Always Allow", then those of "Don't Allow".
function leftButtonCentre(panel, shot, blueLeft) {
  const y = buttonRowY(panel) - 9;
  const width = blueLeft - panel.x;
  const row = execFileSync("convert", [shot, "-depth", "8", "-crop", `${width}x1+${panel.x}+${y}`, "+repage", "txt:-"],
                           { encoding: "utf8" });
  const pixels = [];
  for (const line of row.split("\n")) {
    const m = /^(\d+),0: \((\d+),(\d+),(\d+)/.exec(line);
    if (m) pixels[+m[1]] = [+m[2], +m[3], +m[4]];
  }
  const background = pixels[width - 2];
  const edge = (p) => p && Math.abs(p[0] - background[0]) + Math.abs(p[1] - background[1]) + Math.abs(p[2] - background[2]) > 40;
  const runs = [];
  for (let i = width - 1; i >= 0; i--) {
    if (!edge(pixels[i])) continue;
    if (runs.length && runs[runs.length - 1].end === i + 1) runs[runs.length - 1].end = i;
    else runs.push({ start: i, end: i });
  }
  if (runs.length < 4) throw new Error("no button two places left of the blue one: " + JSON.stringify(runs));
  return panel.x + Math.round((runs[2].end + runs[3].start) / 2);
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
