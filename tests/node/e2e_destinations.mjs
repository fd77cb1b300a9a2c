// Where agents may write, end to end: the official MCP client SDK drives
// framelux-mcp against the real application. Every tool that writes a file
// at a place the agent names is given the same table of places: system
// folders, a path through a link, a relative path and a hidden folder of
// the home are refused with a sentence naming the argument and the rule,
// and nothing appears there; the save folder (outside the home) is taken,
// and the file is there. Also the numbers no tool can use, and an argument
// past any use. Reads its settings from the JSON file named on the command
// line; prints one "ok: ..." line per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const answer = (button) => helpers.answerCategoryPromptOrFail(config.appPid, button, config.scratchShot);

const client = new Client({ name: "e2e-destinations", version: "1.0.0" });
try {
  await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
} catch (error) {
  fail("connect: " + error);
}
const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 240000 });

// The client's own first-use prompt.
const status = call("get_status", {});
await answer("allowOnce");
json(await status);

const mark = "framelux-probe-" + process.pid;
const listing = (folder) => (existsSync(folder) ? readdirSync(folder) : []);
const systemBefore = listing("/etc").length + listing("/usr/lib").length;

// The places every writing tool is refused, each with its rule.
const refused = [
  { place: "/etc", rule: "must lie inside your home folder" },
  { place: "/usr/lib/" + mark, rule: "must lie inside your home folder" },
  { place: config.home + "/link-etc/" + mark, rule: "can't pass through a symbolic link: " + config.home + "/link-etc is one" },
  { place: "relative/" + mark, rule: "must be an absolute path (or start with \"~/\")" },
  { place: "~/.config/autostart/" + mark, rule: "can't lie in a hidden folder of your home" },
  { place: config.dataFolder + "/" + mark, rule: "Framelux doesn't save copies into its own folder" },
];

// Each tool that writes: its destination argument, the rest of a call that
// works, and the name of a place in the save folder for its own file.
const tools = [
  { tool: "take_screenshot", arg: "save_to", args: { target: "screen", return_image: false }, name: "shot.png" },
  { tool: "beautify_image", arg: "save_to", args: { path: config.image, return_image: false }, name: "beautified.png" },
  { tool: "annotate_image", arg: "save_to",
    args: { path: config.image, operations: [{ type: "rectangle", rect: [10, 10, 60, 40] }], return_image: false },
    name: "annotated.png" },
  { tool: "combine_images", arg: "save_to", args: { captures: [config.image, config.image], return_image: false },
    name: "combined.png" },
  { tool: "redact_sensitive_data", arg: "save_to", args: { path: config.image, return_image: false } },
  { tool: "remove_background", arg: "save_to", args: { path: config.image, return_image: false } },
  { tool: "scrolling_capture", arg: "save_to", args: {} },
  { tool: "export_captures", arg: "destination", args: { captures: [config.image] }, name: "exported", folder: true },
  { tool: "edit_video", arg: "save_to", args: { capture_id: config.movie, trim_end: 1, return_image: false },
    name: "edited.mp4" },
  { tool: "transcribe_recording", arg: "srt_path", args: { capture_id: config.captioned }, name: "talk.srt" },
  { tool: "record_screen", arg: "save_to", args: { duration_seconds: 1, countdown: 0, show_controls: false, return_image: false },
    name: "clip.mov" },
  { tool: "stop_recording", arg: "save_to", args: {} },
];

for (const { tool, arg, args, name, folder } of tools) {
  for (const { place, rule } of refused) {
    const result = await call(tool, { ...args, [arg]: place });
    const text = errorText(result);
    check(result.isError && text.includes(rule) && (text.startsWith("`" + arg + "`") || rule.startsWith("Framelux")),
          `${tool}: ${arg} ${place} refused (${rule})`, text);
  }
  if (!name) continue;
  // The save folder, outside the home, is a place of the user's choosing.
  const target = config.save + "/" + name;
  const result = json(await call(tool, { ...args, [arg]: target }));
  const written = folder ? listing(target) : existsSync(target) ? [name] : [];
  check(written.length > 0 && (folder || statSync(target).size > 0), `${tool}: ${arg} in the save folder is written`,
        { result, written });
}
check(listing("/etc").length + listing("/usr/lib").length === systemBefore && !existsSync("/usr/lib/" + mark) &&
      !existsSync(config.home + "/.config/autostart/" + mark), "nothing appeared in the refused places");

// The save folder an agent sets follows the same rule.
for (const { place, rule } of refused) {
  const text = errorText(await call("update_settings", { settings: { save_folder: place } }));
  check(text.includes(rule), `update_settings: save_folder ${place} refused (${rule})`, text);
}

// Numbers that are not finite, sizes below 1: refused with their names.
const arranged = errorText(await call("arrange_window", { app: "Framelux", x: "NaN", y: 1e308, width: -5, height: 0 }));
check(arranged === "`x` must be a finite number, not \u201CNaN\u201D.", "arrange_window: x NaN is refused by name", arranged);
for (const [args, want] of [[{ y: 1e308 }, "`y` must be a position from -32768 to 32767 points."],
                            [{ width: -5 }, "`width` must be at least 1, not -5."],
                            [{ height: 0 }, "`height` must be at least 1, not 0."]]) {
  const text = errorText(await call("arrange_window", { app: "Framelux", ...args }));
  check(text === want, `arrange_window: ${JSON.stringify(args)} is refused by name`, text);
}
const rotated = errorText(await call("annotate_image",
  { path: config.image, operations: [{ type: "rotate", degrees: "NaN" }], return_image: false }));
check(rotated === "Operation 1: `degrees` must be a finite number, not \u201CNaN\u201D.",
      "annotate_image: rotate by NaN is refused", rotated);

// An argument past any use: refused at once, unread.
const started = Date.now();
const huge = errorText(await call("get_capture", { capture_id: "a".repeat(35 << 20) }));
check(huge === `\`capture_id\` is ${35 << 20} bytes long; Framelux takes at most 4096 bytes for a path, an id or a name.`,
      `get_capture: a 35 MB id is refused (${Date.now() - started} ms)`, huge.slice(0, 200));

await client.close();
console.log("done");
