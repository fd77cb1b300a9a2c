// take_screenshot end to end: the official MCP client SDK drives
// framelux-mcp against the real application on the X display. Reads its
// settings from the JSON file named on the command line; prints one
// "ok: ..." line per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";
import * as helpers from "./prompt_helpers.mjs";
import { check, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const { sleep } = helpers;

async function answer(button) {
  try {
    await helpers.answerCategoryPrompt(config.appPid, button, config.scratchShot);
  } catch (error) {
    fail(String(error.message ?? error));
  }
}
const identify = (file) => execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).trim();
const shoot = (args, options) => client.callTool({ name: "take_screenshot", arguments: args }, undefined, options);

const transport = new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" });
const client = new Client({ name: "e2e-capture", version: "1.0.0" });
try {
  await client.connect(transport);
} catch (error) {
  fail("connect: " + error);
}

// The client's own first-use prompt.
const status = client.callTool({ name: "get_status", arguments: {} });
await answer("allowOnce");
const displays = json(await status).displays;
const screen = displays[0];

// Capture set to "ask": Don't Allow refuses with the exact sentence,
// Allow Once captures, and "off" later refuses without a prompt.
const refused = shoot({});
await answer("deny");
const refusal = await refused;
check(refusal.isError === true && refusal.content.length === 1 &&
      refusal.content[0].text === "The user declined: capture your screen.", "Don't Allow: refused", refusal.content);

const allowed = shoot({});
await answer("allowOnce");
const first = await allowed;
const shot = json(first);
// "app" and "window" name the frontmost window when there is one.
const keys = Object.keys(shot).filter((k) => k !== "app" && k !== "window").sort().join(",");
check(keys === "bytes,capture_id,display_id,editable_project,height,kind,path,pixels_per_point,preview,screen_rect,target,width",
      "no arguments: the keys", keys);
check(shot.target === "screen" && shot.kind === "image" && shot.display_id === screen.display_id &&
      shot.pixels_per_point === 1 && shot.width === screen.pixels.width && shot.height === screen.pixels.height,
      "no arguments: a whole display", shot);
check(isDeepStrictEqual(shot.screen_rect, screen.frame), "no arguments: screen_rect is the display", shot.screen_rect);
check(shot.path === config.history + "/" + shot.capture_id && existsSync(shot.path) && shot.capture_id.endsWith(".png"),
      "no arguments: stored in the history", shot.path);
check(new RegExp(config.namePattern).test(shot.capture_id), "no arguments: named by the template", shot.capture_id);
const image = first.content.find((c) => c.type === "image");
check(image && first.content.filter((c) => c.type === "image").length === 1, "no arguments: one preview image");
const previewFile = config.scratch + "/preview." + (image.mimeType === "image/png" ? "png" : "jpg");
writeFileSync(previewFile, Buffer.from(image.data, "base64"));
check(identify(previewFile) === `${shot.preview.width} ${shot.preview.height}`, "preview decodes at its reported size",
      shot.preview);
check(!first.content[0].text.includes(image.data.slice(0, 64)) && first.structuredContent === undefined,
      "no image bytes in the text");
// The stored pixels are the screen as an independent grabber sees it.
execFileSync("import", ["-window", "root", config.scratch + "/root.png"]);
// The tray panel along the top holds Framelux's own icon, which captures
// leave out: the comparison starts below it.
const below = `${shot.width}x${shot.height - 40}+0+40`;
const difference = execFileSync("sh", ["-c", `compare -fuzz 3% -metric AE '${shot.path}[${below}]' '${config.scratch}/root.png[${below}]' null: 2>&1 || true`],
                                { encoding: "utf8" }).trim();
// Framelux's own announcement toast shows up only in the grabber's copy.
check(Number(difference) < shot.width * shot.height / 100, "pixels match import -window root", difference);

// Always Allow from here on.
const always = shoot({ return_image: false, rect: { x: -50, y: -40, width: 200, height: 100 } });
await answer("allowAlways");
const clipped = json(await always);
check(clipped.target === "area" && clipped.width === 150 && clipped.height === 60 &&
      isDeepStrictEqual(clipped.screen_rect, { x: 0, y: 0, width: 150, height: 60 }) && clipped.preview === undefined,
      "area: clipped to the display, no preview", clipped);
const again = json(await shoot({ target: "previous_area", return_image: false }));
check(again.width === 150 && again.height === 60 && again.target === "area", "previous_area: the same area", again);
const off = await shoot({ rect: { x: 99999, y: 0, width: 10, height: 10 } });
check(off.isError && off.content[0].text ===
      `That area is off the display (display is ${screen.frame.width}×${screen.frame.height} points).`,
      "area: off the display", off.content);
const unknown = await shoot({ target: "Screen" });
check(unknown.isError && unknown.content[0].text === "Unknown target “Screen”.", "unknown target", unknown.content);

// A window by app, without its shadow.
const win = json(await shoot({ app: "xterm", window_title: config.xtermTitle, window_shadow: false, return_image: false }));
check(win.target === "window" && win.app === "XTerm" && win.window === config.xtermTitle &&
      win.width === config.xtermFrame.width && win.height === config.xtermFrame.height && win.screen_rect === undefined,
      "window: the xterm alone", win);
const shadowed = json(await shoot({ app: "xterm", window_title: config.xtermTitle, window_shadow: true, return_image: false }));
check(shadowed.width === config.xtermFrame.width + 96 && shadowed.height === config.xtermFrame.height + 96,
      "window: with its shadow", shadowed);

// Copies.
const folder = json(await shoot({ save_to: config.scratch + "/copies", return_image: false }));
check(folder.saved_copy === config.scratch + "/copies/" + folder.capture_id && existsSync(folder.saved_copy),
      "save_to: a new folder", folder.saved_copy);
const jpg = json(await shoot({ save_to: config.scratch + "/copies/shot.jpg", return_image: false }));
check(execFileSync("identify", ["-format", "%m", jpg.saved_copy], { encoding: "utf8" }) === "JPEG", "save_to: .jpg is JPEG");
const tiff = json(await shoot({ save_to: config.scratch + "/copies/shot.tiff", return_image: false }));
check(execFileSync("identify", ["-format", "%m", tiff.saved_copy], { encoding: "utf8" }) === "PNG",
      "save_to: .tiff keeps the bytes");
const taken = json(await shoot({ save_to: config.scratch + "/copies/shot.jpg", return_image: false }));
check(taken.saved_copy === config.scratch + "/copies/shot (2).jpg", "save_to: a taken name gets (2)", taken.saved_copy);

// The clipboard, as another program reads it.
const copied = json(await shoot({ rect: { x: 10, y: 10, width: 120, height: 80 }, copy_to_clipboard: true, return_image: false }));
const fromClipboard = execFileSync("sh", ["-c", `xclip -selection clipboard -t image/png -o > '${config.scratch}/clip.png'`]);
check(identify(config.scratch + "/clip.png") === "120 80", "copy_to_clipboard: xclip reads the PNG", copied);

// A countdown reports progress once a second.
const ticks = [];
const started = Date.now();
const timed = json(await shoot({ delay_seconds: 2, return_image: false },
                               { onprogress: (p) => ticks.push(p), timeout: 30000 }));
check(Date.now() - started >= 1900 && timed.target === "screen", "delay: waited", Date.now() - started);
check(ticks.length >= 2 && ticks[0].total === 2, "delay: progress each second", ticks);

await client.close();
