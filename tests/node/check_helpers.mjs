// The checks every end-to-end client shares: one "ok: ..." line per check,
// "FAIL: ..." and exit code 1 at the first failure, and the JSON of a
// tool result.

export function fail(message) {
  console.log("FAIL: " + message);
  process.exit(1);
}

export function check(condition, message, detail) {
  if (!condition) fail(message + (detail === undefined ? "" : ": " + JSON.stringify(detail)));
  console.log("ok: " + message);
}

// The JSON text of a successful tool result; a failed call fails the run.
export function json(result) {
  if (result.isError) fail("call failed: " + JSON.stringify(result.content));
  return JSON.parse(result.content[0].text);
}

// The message of a failed tool result.
export const errorText = (result) =>
  (result.isError ? result.content[0].text : "(no error) " + JSON.stringify(result.content));
