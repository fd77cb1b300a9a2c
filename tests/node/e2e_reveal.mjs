// show_in_framelux's "finder" and "default_app" on a desktop where nothing
// opens a folder or a movie (no file manager on the session bus, and the
// machine's own xdg-open, which answers "no method available"): each call
// is an error that gives the reason, never a "shown". The official MCP
// client SDK drives framelux-mcp against the real application. Reads its
// settings from the JSON file named on the command line; prints one
// "ok: ..." line per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));

const client = new Client({ name: "e2e-reveal", version: "1.0.0" });
try {
  await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
} catch (error) {
  fail("connect: " + error);
}
const call = (name, args) => client.callTool({ name, arguments: args });

// The client's own first-use prompt.
const status = call("get_status", {});
await helpers.answerCategoryPromptOrFail(config.appPid, "allowOnce", config.scratchShot);
json(await status);

const name = basename(config.capture);
const log = () => readFileSync(config.appLog, "utf8");
const statusLines = () => log().split("\n").filter((l) => l.includes("Framelux: xdg-open ") && l.endsWith(" gave status 3")).length;

const finder = await call("show_in_framelux", { view: "finder", path: config.capture });
check(finder.isError === true, "finder: the call is an error, not shown", finder.content);
check(errorText(finder) === `Could not show ${name} in a file manager: no app is set up to open it.`,
      "finder: the error gives the reason", errorText(finder));
check(statusLines() === 1, "finder: the log has xdg-open's status", log());

const opened = await call("show_in_framelux", { view: "default_app", path: config.movie });
check(opened.isError === true, "default_app: the call is an error, not shown", opened.content);
check(errorText(opened) === `Could not open ${basename(config.movie)}: no app is set up to open it.`,
      "default_app: the error gives the reason", errorText(opened));
check(statusLines() === 2, "default_app: the log has xdg-open's status", log());

await client.close();
console.log("done");
