// Holds one MCP session open (named by the config's "name", else
// "badge-check") through framelux-mcp with the official client
// SDK until the test asks it to quit: prints "connected" once the session
// is up, then waits for the file named "release" in the config and closes.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { existsSync, readFileSync } from "node:fs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const client = new Client({ name: config.name ?? "badge-check", version: "1.0.0" });
await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
console.log("connected");
for (let waited = 0; !existsSync(config.release); waited += 50) {
  if (waited > 60000) {
    console.log("never released");
    process.exit(1);
  }
  await sleep(50);
}
await client.close();
console.log("closed");
