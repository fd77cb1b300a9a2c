// scrolling_capture end to end: the official MCP client SDK drives
// framelux-mcp against the real application, which scrolls the test page
// window with wheel clicks. Reads its settings from the JSON file named on
// the command line; prints one "ok: ..." line per check and exits 1 at the
// first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, fail, json, errorText } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const { sleep, x } = helpers;

// Pixels that differ between two images, as ImageMagick counts them.
function differing(a, b) {
  return execFileSync("sh", ["-c", `compare -metric AE '${a}' '${b}' null: 2>&1 || true`], { encoding: "utf8" }).trim();
}

const transport = new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" });
const client = new Client({ name: "e2e-scrolling", version: "1.0.0" });
try {
  await client.connect(transport);
} catch (error) {
  fail("connect: " + error);
}
const call = (args, options) => client.callTool({ name: "scrolling_capture", arguments: args }, undefined, options);

// The client's own first-use prompt.
const status = client.callTool({ name: "get_status", arguments: {} });
await helpers.answerCategoryPrompt(config.appPid, "allowOnce", config.scratchShot);
json(await status);

const listed = (await client.listTools()).tools.map((t) => t.name);
check(listed.indexOf("scrolling_capture") === listed.indexOf("take_screenshot") + 1, "second in the capture group", listed);

// Errors that end the call before anything scrolls.
for (const [args, message] of [
  [{ rect: { x: 100, y: 100, width: 15, height: 400 } }, "That region is too small to scroll."],
  [{ rect: { x: 5000, y: 5000, width: 300, height: 300 } }, "That region is too small to scroll."],
  [{ rect: [1, 2, 3] }, "Pass `rect`, a window, or select: true."],
  [{ rect: "everything" }, "Pass `rect`, a window, or select: true."],
]) {
  check(errorText(await call(args)) === message, "refused: " + JSON.stringify(args), message);
}

// Esc in the selection overlay.
const selecting = call({ select: true, rect: config.rect });
await sleep(1500);
x("key", "Escape");
check(errorText(await selecting) === "The user cancelled the selection.", "Esc cancels the selection");

// The page by its rect: one progress note, the stored file equals the page.
const progress = [];
const running = call({ rect: config.rect, direction: "vertical", copy_to_clipboard: true },
                     { onprogress: (p) => progress.push(p), timeout: 120000 });
await sleep(400);
check(errorText(await call({ rect: config.rect })) === "Framelux is busy with another capture on screen.",
      "a second call while one runs is busy");
const result = await running;
const shot = json(result);
check(shot.target === "scrolling" && !("screen_rect" in shot), "target scrolling, no screen_rect", shot);
check(progress.length === 1 && progress[0].progress === 0 && progress[0].message === "Scrolling\u2026" &&
      progress[0].total === undefined, "one progress note", progress);
check(existsSync(shot.path), "stored in the history", shot.path);
check(differing(shot.path, config.dump) === "0", "the stored file equals the page", differing(shot.path, config.dump));
execFileSync("sh", ["-c", `xclip -selection clipboard -t image/png -o > '${config.scratch}/clip.png'`]);
check(differing(config.scratch + "/clip.png", config.dump) === "0", "the clipboard holds the same image");

// A window without an accessible scroll area: the frame less 52 points at
// the top and 16 at the bottom.
const byWindow = json(await call({ window_id: config.xtermId, direction: "vertical" }, { timeout: 120000 }));
check(byWindow.target === "scrolling" && byWindow.height === config.xtermFrame.height - 68,
      "a window without a scroll area is scrolled in its frame", byWindow);

// A window with an accessible scroll area is scrolled in that area.
if (config.zenityArea.id) {
  const byArea = json(await call({ window_id: config.zenityArea.id, direction: "vertical" }, { timeout: 120000 }));
  check(byArea.target === "scrolling" && byArea.width === config.zenityArea.width &&
        byArea.height > 2 * config.zenityArea.height, "a window is scrolled in its accessible scroll area",
        [byArea, config.zenityArea]);
}

await client.close();
console.log("done");
