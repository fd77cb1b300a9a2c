// The video tools end to end: edit_video, video_info and
// transcribe_recording through framelux-mcp against the real application.
// Media facts are checked against ffprobe, words against
// pocketsphinx_continuous on the same audio, SubRip files are read back by
// ffmpeg and sidecars by python; edits by ffprobe, frame codes, astats and
// grabbed frames. Reads its settings from the JSON file named on the command
// line; prints one "ok: ..." line per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const run = (program, args) => execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
const ffprobe = (file) =>
  JSON.parse(run("ffprobe", ["-v", "error", "-show_streams", "-show_format", "-of", "json", file]));
const round = (value, places) => Math.round(value * 10 ** places) / 10 ** places;
const sorted = (v) => Array.isArray(v) ? v.map(sorted) : v && typeof v === "object"
  ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v;
const same = (a, b) => JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));
const notes = (result) => result.content.filter((c) => c.type === "text").slice(1).map((c) => c.text);
const images = (result) => result.content.filter((c) => c.type === "image");


const client = new Client({ name: "e2e-video", version: "1.0.0" });
try {
  await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
} catch (error) {
  fail("connect: " + error);
}
const call = (name, args, options) => client.callTool({ name, arguments: args }, undefined, options);
const info = (args) => call("video_info", args);
const transcribe = (args, options) => call("transcribe_recording", args, options);

const status = call("get_status", {});
await helpers.answerCategoryPromptOrFail(config.appPid, "allowOnce", config.scratchShot);
json(await status);

// ---- tools/list: the group's place and its declarations as written.
const tools = (await client.listTools()).tools;
const names = tools.map((t) => t.name);
check(names.indexOf("edit_video") === names.indexOf("control_recording") + 1 &&
      names.indexOf("video_info") === names.indexOf("edit_video") + 1 &&
      names.indexOf("transcribe_recording") === names.indexOf("video_info") + 1 &&
      names.indexOf("annotate_image") === names.indexOf("transcribe_recording") + 1,
      "tools/list: the video group after the recording group, edit_video first", names);
const source = {
  capture_id: { type: "string", description: "A capture in Framelux's history, by its id (file name), as returned by every capture and edit tool and by search_history." },
  path: { type: "string", description: "Absolute path to an image, video, PDF or Word file (.docx, .doc, .rtf, .odt), if it is not in Framelux's history. Documents are used page by page (see `page`)." },
};
const number = (description, minimum, maximum) => ({ type: "number", description,
  ...(minimum === undefined ? {} : { minimum }), ...(maximum === undefined ? {} : { maximum }) });
const integer = (description, minimum, maximum) => ({ type: "integer", description, minimum, maximum });
const string = (description, values) => ({ type: "string", description, ...(values ? { enum: values } : {}) });
const inline = (type, description) => ({ type, description });
const declared = {
  edit_video: {
    title: "Edit a recording", readOnlyHint: false,
    description: "Trims, mutes or changes the volume of a recording, converts to mono, resizes (original/1080p/720p/480p), re-encodes as H.264 or HEVC, applies auto-zoom (smooth zooms toward where the user clicked while recording, or zooms you place yourself, optionally following the pointer), puts the recording on a background with padding, rounded corners and a shadow, reframes it as 16:9, vertical 9:16 or square (fitted, or filled and panning with the pointer), draws click ripples, and burns in captions transcribed on this computer. Exports as MP4 or GIF. Saves a new capture; the original is kept. Studio recordings (recorded without the system pointer) always get a smooth drawn pointer.",
    inputSchema: { type: "object", additionalProperties: false, properties: { ...source,
      trim_start: number("Start, in seconds. Default 0.", 0),
      trim_end: inline("number", "End, in seconds. Default: the end."),
      mute: inline("boolean", "Remove the audio."),
      volume: number("Audio volume, 0 to 2 (1 = unchanged).", 0, 2),
      mono: inline("boolean", "Downmix audio to mono."),
      resolution: string("Output size.", ["original", "1080p", "720p", "480p"]),
      codec: string("Video codec (HEVC applies at original or 1080p).", ["h264", "hevc"]),
      zoom: inline("boolean", "Auto-zoom toward the clicks recorded with the video."),
      zoom_level: number("How far to zoom in (1.2 to 3). Default 2.", 1.2, 3),
      zoom_hold: number("Seconds to stay zoomed in (0.3 to 6). Default 1.6.", 0.3, 6),
      zoom_moves: { type: "array", description: "Zooms to place yourself (added to the automatic ones when zoom is true).", maxItems: 50,
        items: { type: "object", additionalProperties: false, required: ["time", "x", "y"], properties: {
          time: inline("number", "When the zoom starts, seconds into the original video."),
          x: number("Zoom centre, 0 to 1 from the left.", 0, 1),
          y: number("Zoom centre, 0 to 1 from the top.", 0, 1),
          level: number("Zoom level for this move.", 1.2, 3),
          hold: number("Seconds to hold this move.", 0.3, 6) } } },
      follow_pointer: inline("boolean", "While zoomed in, pan with the pointer instead of holding still. Default true."),
      background: string("Put the recording on a background (\"none\" for no background).", ["none", "white", "black",
        "ocean", "sunset", "forest", "lavender", "candy", "midnight", "tarnwick", "glassOcean", "glassSunset",
        "glassLavender", "glassCandy", "glassTarnwick"]),
      padding: number("Space around the recording on the background, 0 to 0.2 of the frame. Default 0.06.", 0, 0.2),
      shadow: inline("boolean", "Shadow under the recording on a background. Default true."),
      shape: string("Frame shape: original, wide (16:9), vertical (9:16, for Reels, Shorts and TikTok) or square.",
        ["original", "wide", "vertical", "square"]),
      framing: string("For a shape other than original: \"fit\" shows all of it, \"follow\" fills the frame and pans with the pointer.",
        ["fit", "follow"]),
      pointer_size: number("Studio recordings: drawn pointer size, 0.6 to 2.5. Default 1.", 0.6, 2.5),
      pointer_smoothing: number("Studio recordings: 0 (raw) to 1 (very smooth). Default 0.6.", 0, 1),
      click_ripples: inline("boolean", "Draw a ripple at each recorded click."),
      captions: inline("boolean", "Burn captions into the video. Transcribes on this computer first if the recording has none."),
      caption_language: inline("string", "Speech language for a new transcription, such as en-US. Default: the computer's language."),
      caption_position: string("Where burned in captions sit.", ["bottom", "top"]),
      caption_look: string("\"box\" puts captions on a dark box, \"outline\" draws outlined text.", ["box", "outline"]),
      caption_color: string("Caption text color.", ["white", "yellow"]),
      camera: inline("boolean", "Recordings made with the camera on: show the camera bubble. Default true."),
      camera_position: string("Where the camera bubble goes. Default: where it was while recording.",
        ["recorded", "top_left", "top_right", "bottom_left", "bottom_right"]),
      camera_size: number("Camera bubble size relative to the recorded bubble, 0.5 to 2.5. Default 1.", 0.5, 2.5),
      camera_shape: string("Camera bubble shape.", ["circle", "rounded"]),
      camera_blur: inline("boolean", "Blur the background behind the person in the camera bubble."),
      output: string("\"mp4\" (default) or \"gif\".", ["mp4", "gif"]),
      gif_fps: integer("GIF frames per second.", 1, 30),
      gif_max_width: integer("GIF width cap in pixels.", 200, 2400),
      gif_quality: string("GIF size/quality trade-off.", ["small", "balanced", "sharp"]),
      copy_to_clipboard: inline("boolean", "Also copy the result to the clipboard. Default false."),
      show_thumbnail: inline("boolean", "Show the result in Framelux's Quick Access thumbnail on screen. Default false."),
      save_to: inline("string", "Also save a copy here: a folder, or a full file path (its extension picks the format). An absolute path (or ~/...) inside the home folder, a mounted drive or the save folder; not a hidden folder, not through a link."),
      return_image: inline("boolean", "Include a preview image in the response. Default true."),
      overwrite: inline("boolean", "With save_to: replace an existing image, movie or PDF file of that name. Default false (the copy gets the next free name)."),
    } },
  },
  video_info: {
    title: "Inspect a recording", readOnlyHint: true,
    description: "Duration, size, frame rate, codec, audio and the recorded click track of a video or GIF and, if you pass `frames`, still images at those times so you can see what happens in it.",
    inputSchema: { type: "object", additionalProperties: false, properties: { ...source,
      frames: { type: "array", description: "Seconds at which to return a still frame (up to 8).", items: { type: "number" }, maxItems: 8 },
      include_clicks: { type: "boolean", description: "List every recorded click (time and position)." } } },
  },
  transcribe_recording: {
    title: "Transcribe a recording", readOnlyHint: false,
    description: "Turns the speech in a recording into timed caption lines and a plain transcript, using on-device speech recognition on this computer (audio never leaves it). The captions are saved with the recording so the video editor and edit_video (captions: true) can show them. Pass srt_path to also write a SubRip caption file.",
    inputSchema: { type: "object", additionalProperties: false, properties: { ...source,
      language: { type: "string", description: "Speech language such as en-US or ar-SA. Default: the language of earlier captions, or the computer's language." },
      redo: { type: "boolean", description: "Transcribe again even if the recording already has captions." },
      srt_path: { type: "string", description: "Also save the captions as an .srt file at this path." },
      overwrite: { type: "boolean", description: "Replace an existing file at srt_path." } } },
  },
};
for (const [name, want] of Object.entries(declared)) {
  const tool = tools.find((t) => t.name === name);
  check(tool.title === want.title && tool.description === want.description &&
        tool.annotations.readOnlyHint === want.readOnlyHint && tool.annotations.destructiveHint === false &&
        same(tool.inputSchema, want.inputSchema), name + ": declaration as written", tool);
}

const phases = { info: infoPhase, transcribe: transcribePhase, edit: editPhase, abort: abortPhase };
if (!phases[config.phase]) fail("no phase " + config.phase);
await phases[config.phase]();
await client.close();
process.exit(0);

// The facts ffprobe gives for a movie, as video_info words them.
function probed(file) {
  const p = ffprobe(file);
  const video = p.streams.find((s) => s.codec_type === "video");
  const [num, den] = video.avg_frame_rate.split("/").map(Number);
  const rotation = (video.side_data_list ?? []).find((d) => d.rotation !== undefined)?.rotation ?? 0;
  const turned = Math.abs(rotation) % 180 === 90;
  return {
    duration_seconds: round(Number(p.format.duration), 2), fps: round(num / den, 1), codec: video.codec_tag_string,
    width: turned ? video.height : video.width, height: turned ? video.width : video.height,
    audio_tracks: p.streams.filter((s) => s.codec_type === "audio").length,
  };
}

async function infoPhase() {
  const m = config.movies;
  // Media facts of both movies equal ffprobe's.
  for (const [file, fps, tracks] of [[m.h264, 30, 0], [m.hevc, 24, 2]]) {
    const facts = json(await info({ path: file }));
    const want = probed(file);
    const got = Object.fromEntries(Object.keys(want).map((k) => [k, facts[k]]));
    check(same(got, want) && facts.fps === fps && facts.audio_tracks === tracks && facts.kind === "video" &&
          !("click_track" in facts), "facts equal ffprobe's: " + file.split("/").pop(), { got, want });
  }
  check(json(await info({ path: m.hevc })).width < json(await info({ path: m.hevc })).height,
        "a turned movie reports its upright size");

  // A GIF: frames and summed delays; stills are not taken from it.
  const gif = await info({ path: m.gif, frames: [0.05] });
  const gifFacts = json(gif);
  check(gifFacts.frames === 3 && gifFacts.duration_seconds === 0.2 && images(gif).length === 0 &&
        !("frames_shown_at" in gifFacts), "a GIF: 3 frames, 0.2 s, no stills", gifFacts);
  for (const file of [m.png, m.pdf]) {
    const refused = await info({ path: file });
    check(errorText(refused) === file.split("/").pop() + " is an image. Use get_capture.", "refused: " + file, errorText(refused));
  }

  // The recording's timeline: its facts, the zooms and the first 500 clicks.
  const recorded = json(await info({ capture_id: m.recorded, include_clicks: "yes" }));
  check(same(recorded.click_track, { clicks: 800, tracked: true }) && recorded.pointer_path === true &&
        recorded.studio_recording === true && same(recorded.captions, { lines: 2, language: "en-US" }),
        "sidecar facts", { ...recorded, clicks: recorded.clicks.length });
  check(recorded.clicks.length === 500 && same(recorded.clicks[0], config.firstClick) &&
        recorded.suggested_zoom_moves.length > 0 &&
        recorded.suggested_zoom_moves.every((z) => same(Object.keys(z).sort(), ["time", "x", "y"])),
        "500 clicks of 800 and suggested zoom moves", recorded.suggested_zoom_moves);
  const copied = json(await info({ path: m.copied, include_clicks: true }));
  check(!["click_track", "pointer_path", "captions", "suggested_zoom_moves", "clicks"].some((k) => k in copied),
        "the same movie outside History has no timeline facts", copied);

  // Stills: numeric texts read, other items skipped, clamped into the movie.
  const three = await info({ capture_id: m.recorded, frames: [1, "2.5", "x", 3] });
  check(same(json(three).frames_shown_at, [1, 2.5, 3]) && images(three).length === 3, "three stills of four items",
        json(three).frames_shown_at);
  const clamped = json(await info({ capture_id: m.recorded, frames: [-4, 60, "1e300"] }));
  check(same(clamped.frames_shown_at, [0, 9.95, 9.95]), "stills clamped to 0 and 9.95 s", clamped.frames_shown_at);

  // Eight stills of a 4K movie: all decode, the answer stays under 1 MB.
  const big = await info({ path: m.uhd, frames: [0, 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 1.9] });
  const size = JSON.stringify(big).length;
  check(images(big).length === 8 && json(big).frames_shown_at.length === 8 && size < 1000000,
        "8 stills of a 4K movie in " + size + " bytes", json(big).preview);
}

// The words pocketsphinx_continuous hears in the movie's sound. Raw 16-bit
// samples, not a WAV: it skips a fixed 44 bytes of header, and FFmpeg's
// WAV header is longer, so the rest of it would be heard as sound.
function referenceWords(movie) {
  const raw = config.scratch + "/reference.raw";
  run("ffmpeg", ["-v", "error", "-y", "-i", movie, "-ac", "1", "-ar", "16000", "-f", "s16le", raw]);
  const out = run("pocketsphinx_continuous", ["-infile", raw, "-logfn", "/dev/null"]);
  return out.split(/\s+/).filter((w) => w && !w.startsWith("<") && !w.startsWith("["));
}

// Word-level edit distance.
function distance(a, b) {
  const d = Array.from({ length: a.length + 1 }, (_, i) => [i, ...Array(b.length).fill(0)]);
  for (let j = 1; j <= b.length; ++j) d[0][j] = j;
  for (let i = 1; i <= a.length; ++i)
    for (let j = 1; j <= b.length; ++j)
      d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
  return d[a.length][b.length];
}

async function transcribePhase() {
  const m = config.movies;
  const progress = [];
  const first = await transcribe({ capture_id: m.speech }, {
    onprogress: (p) => progress.push(p), resetTimeoutOnProgress: true, timeout: 120000 });
  const made = json(first);
  const words = made.lines.flatMap((l) => l.text.split(" "));
  const reference = referenceWords(config.history + "/" + m.speech);
  // The same samples through the same model: at most one word differs.
  const errors = distance(words, reference);
  check(words.length > 5 && errors <= 1, "the words of pocketsphinx_continuous, " + errors + " differing",
        { words, reference });
  check(made.reused_saved_captions === false && made.language === "en-US" && made.file === m.speech &&
        made.transcript.split("\n").length === made.lines.length, "a new transcription", made);
  check(progress.length >= 1 && progress[0].progress === 0.1 && progress[0].message === "Transcribing on this computer\u2026",
        "progress while transcribing", progress);
  const sidecar = JSON.parse(readFileSync(config.timelines + "/" + m.speech + ".json", "utf8"));
  check(sidecar.captions.length === made.lines.length && sidecar.captionsLanguage === "en-US",
        "the sidecar holds the lines and en-US", sidecar.captionsLanguage);

  const again = json(await transcribe({ capture_id: m.speech }));
  check(again.reused_saved_captions === true && same(again.lines, made.lines), "a second call reuses them");
  const redone = json(await transcribe({ capture_id: m.speech, redo: true }, { timeout: 120000 }));
  check(redone.reused_saved_captions === false && redone.lines.length === made.lines.length, "redo transcribes again");
  // A language without a model here fails, naming those there are; the
  // saved captions stay as they were.
  const german = await transcribe({ capture_id: m.speech, language: "de-DE", redo: true }, { timeout: 120000 });
  check(errorText(german) === "Speech recognition does not support de-DE. Languages available on this computer: en-US.",
        "language de-DE: refused with the languages there are", german.content);
  const kept = JSON.parse(readFileSync(config.timelines + "/" + m.speech + ".json", "utf8"));
  check(kept.captionsLanguage === "en-US" && kept.captions.length === made.lines.length, "language de-DE: nothing stored",
        kept.captionsLanguage);

  // A SubRip file under the home folder, read back by ffmpeg.
  const srt = config.home + "/x.srt";
  rmSync(srt, { force: true });
  const written = json(await transcribe({ capture_id: m.speech, srt_path: "~/x" }));
  const vtt = run("ffmpeg", ["-v", "error", "-i", srt, "-f", "webvtt", "-"]);
  check(written.srt_path === srt && vtt.startsWith("WEBVTT") && vtt.includes(made.lines[0].text), "srt_path ~/x", vtt);
  const exists = await transcribe({ capture_id: m.speech, srt_path: srt });
  check(errorText(exists) === srt + " already exists. Pass overwrite: true to replace it.", "an existing file",
        errorText(exists));
  rmSync(srt, { force: true });

  const mute = await transcribe({ path: m.mute });
  check(errorText(mute) === "This recording has no sound. Turn on the microphone or system audio when recording to get " +
        "captions. Languages available on this computer: en-US.", "no audio", errorText(mute));
  const silence = await transcribe({ capture_id: m.silence });
  check(same(json(silence).lines, []) &&
        notes(silence).includes("No speech was found. Was the microphone or system audio on while recording?"),
        "silence: no lines and the note", silence.content);
  for (const file of [m.gif, m.png]) {
    const refused = await transcribe({ path: file });
    check(errorText(refused) === "transcribe_recording works on MP4/MOV recordings; " + file.split("/").pop() +
          " is not one.", "not a movie: " + file.split("/").pop(), errorText(refused));
  }
  check(!existsSync(config.home + "/x.srt"), "nothing left behind");
}

// ---- edit_video

// (Declarations, not constants: the phases run before the module's end.)
function edit(args, progress = []) {
  return call("edit_video", args, { onprogress: (p) => progress.push(p), resetTimeoutOnProgress: true, timeout: 240000 });
}
function videoStream(p) { return p.streams.find((s) => s.codec_type === "video"); }
function audioStreams(p) { return p.streams.filter((s) => s.codec_type === "audio"); }
function listing(folder) { return existsSync(folder) ? readdirSync(folder).sort() : []; }
function sha256(file) { return createHash("sha256").update(readFileSync(file)).digest("hex"); }

// One frame of a movie (the first, or the one at `at` seconds) as RGB bytes.
function grab(file, at) {
  const v = videoStream(ffprobe(file));
  const seek = at === undefined ? [] : ["-ss", String(at)];
  const out = execFileSync("ffmpeg", ["-v", "error", ...seek, "-i", file, "-frames:v", "1", "-f", "rawvideo",
    "-pix_fmt", "rgb24", "-"], { maxBuffer: 64 << 20 });
  const at3 = (x, y) => 3 * (Math.floor(y) * v.width + Math.floor(x));
  return { width: v.width, height: v.height, rgb: (x, y) => [...out.subarray(at3(x, y), at3(x, y) + 3)] };
}

// The frame number a cell movie shows, read as the frame's ten top cells.
function frameCode(frame) {
  let n = 0;
  for (let i = 0; i < 10; ++i) {
    const [r, g, b] = frame.rgb(frame.width * (i + 0.5) / 10, frame.height / 4);
    if ((r + g + b) / 3 > 128) n |= 1 << i;
  }
  return n;
}

// Overall RMS level of a movie's sound in dB, by astats.
function rmsLevel(file) {
  const r = spawnSync("ffmpeg", ["-v", "info", "-i", file, "-map", "0:a:0", "-af", "astats=measure_perchannel=none",
    "-f", "null", "-"], { encoding: "utf8" });
  const m = [...r.stderr.matchAll(/RMS level dB: (-?[0-9.]+)/g)];
  return m.length ? Number(m[m.length - 1][1]) : NaN;
}

// The share of pixels in the rectangle that are the camera fixture's green.
function greenShare(frame, [x0, y0, x1, y1]) {
  let green = 0, all = 0;
  for (let y = y0 * frame.height; y < y1 * frame.height; y += 2)
    for (let x = x0 * frame.width; x < x1 * frame.width; x += 2) {
      const [r, g, b] = frame.rgb(x, y);
      if (g > 200 && r < 90 && b < 90) ++green;
      ++all;
    }
  return green / all;
}

function hex(name) { return [1, 3, 5].map((i) => parseInt(name.slice(i, i + 2), 16)); }
function near(a, b, tolerance) { return a.every((v, i) => Math.abs(v - b[i]) <= tolerance); }

async function editPhase() {
  const m = config.movies;
  const history = (name) => config.history + "/" + name;
  const inputs = [...new Set(Object.values(m).filter((v) => typeof v === "string" && !v.startsWith("/")))];
  const companions = listing(config.timelines).filter((f) => inputs.some((i) => f.startsWith(i + ".")));
  const hashes = () => Object.fromEntries([...inputs.map(history), ...companions.map((f) => config.timelines + "/" + f),
    m.studioElsewhere].map((f) => [f, sha256(f)]));
  const before = hashes();
  const temporary = listing(config.mediaTemp);
  const plain = ffprobe(history(m.plain));
  const plainSeconds = Number(plain.format.duration);

  // Each row: a call, then what ffprobe, the frames and the answer show.
  const HEVC720 = "HEVC is only available at original size or 1080p, so this 720p export is H.264.";
  const rows = [
    ["no arguments on a plain recording: the whole movie as it is", { capture_id: m.plain }, (r, p) =>
      !("style" in r) && !("zoom_moves_applied" in r) && r.source_bytes === statSync(history(m.plain)).size &&
      r.trimmed.start === 0 && Math.abs(r.trimmed.end - plainSeconds) < 0.05 && videoStream(p).codec_name === "h264" &&
      videoStream(p).width === 320 && audioStreams(p).length === 1 &&
      Math.abs(Number(p.format.duration) - plainSeconds) < 0.1],
    ["a studio recording is drawn with its pointer and ripples", { capture_id: m.studio }, (r) =>
      r.style?.studio_pointer === true && r.style.click_ripples === true && r.style.shape === "original" &&
      r.style.framing === "fit"],
    ["the same movie outside the History has no sidecar: plain", { path: m.studioElsewhere }, (r) => !("style" in r)],
    ["trim 2–5 s: 3 s from frame 60", { capture_id: m.plain, trim_start: 2, trim_end: "5" }, (r, p, f) =>
      Math.abs(Number(videoStream(p).duration) - 3) <= 1 / 30 + 0.001 && frameCode(grab(f)) === 60 &&
      r.trimmed.start === 2 && r.trimmed.end === 5],
    ["resolution 720p: within 1280×720", { capture_id: m.wide, resolution: "720p" }, (r, p) =>
      videoStream(p).width === 1280 && videoStream(p).height === 720],
    ["hevc at original size: HEVC", { capture_id: m.wide, codec: "hevc" }, (r, p) =>
      videoStream(p).codec_name === "hevc" && videoStream(p).width === 1440],
    ["hevc at 720p, plain: H.264 and the note", { capture_id: m.wide, codec: "hevc", resolution: "720p" }, (r, p, f, n) =>
      videoStream(p).codec_name === "h264" && n.includes(HEVC720)],
    ["hevc at 720p on a background: H.264 and the note", { capture_id: m.wide, codec: "hevc", resolution: "720p",
      background: "ocean" }, (r, p, f, n) =>
      videoStream(p).codec_name === "h264" && n.includes(HEVC720) && r.style.background === "ocean" &&
      Math.max(videoStream(p).width, videoStream(p).height) <= 1280],
    ["mute: no audio stream", { capture_id: m.plain, trim_end: 1, mute: true }, (r, p) => audioStreams(p).length === 0],
    ["volume 0.5: 6 dB softer", { capture_id: m.plain, volume: 0.5 }, (r, p, f) =>
      Math.abs(rmsLevel(f) - rmsLevel(history(m.plain)) + 6.02) <= 1],
    ["mono: both tracks in one channel", { capture_id: m.tones, mono: "yes" }, (r, p) =>
      audioStreams(p).length === 1 && audioStreams(p)[0].channels === 1],
    ["mono when muted: no audio", { capture_id: m.tones, mono: true, mute: true }, (r, p) => audioStreams(p).length === 0],
    ["output gif: 5 fps within 200 pixels", { capture_id: m.plain, trim_start: 1, trim_end: 3, output: "gif", gif_fps: 5,
      gif_max_width: 100 }, (r, p, f) => {
      const counted = JSON.parse(run("ffprobe", ["-v", "error", "-count_frames", "-show_streams", "-of", "json", f]));
      return p.format.format_name === "gif" && videoStream(p).width === 200 && r.kind === "gif" &&
        Number(counted.streams[0].nb_read_frames) === 10;
    }],
    ["a styled gif", { capture_id: m.studio, trim_end: 1, output: "gif", gif_fps: 4 }, (r, p) =>
      p.format.format_name === "gif" && r.style?.studio_pointer === true],
    ["output GIF in capitals: a movie", { capture_id: m.plain, trim_end: 1, output: "GIF" }, (r, p) =>
      p.format.format_name.includes("mp4") && r.kind === "video"],
    ["background ocean: its colour in the corner", { capture_id: m.plain, trim_end: 1, background: "ocean" }, (r, p, f) =>
      near(grab(f).rgb(3, 3), hex(config.oceanCorner), 16) && r.style.background === "ocean"],
    ["shape LANDSCAPE: a 16:9 frame", { capture_id: m.plain, trim_end: 1, shape: "LANDSCAPE" }, (r, p) =>
      Math.abs(videoStream(p).width / videoStream(p).height - 16 / 9) < 0.02 && r.style.shape === "wide"],
    ["framing follow without a pointer path: fitted, and the note", { capture_id: m.plain, trim_end: 1, shape: "square",
      framing: "follow" }, (r, p, f, n) => r.style.framing === "fit" && n.includes("This recording has no pointer " +
      "path, so it was fitted into the frame instead of following the pointer.")],
    ["framing follow with a pointer path", { capture_id: m.studio, trim_end: 1, shape: "square", framing: "follow" },
      (r, p, f, n) => r.style.framing === "follow" && videoStream(p).width === videoStream(p).height &&
      !n.some((t) => t.includes("pointer path"))],
    ["zoom without clicks: the note, a plain export", { capture_id: m.plain, trim_end: 1, zoom: true }, (r, p, f, n) =>
      !("style" in r) && !("zoom_moves_applied" in r) && n.includes("This recording has no clicks to zoom to (window " +
      "recordings and older files have none). Use zoom_moves to place zooms.")],
    ["zoom toward recorded clicks", { capture_id: m.studio, zoom: true }, (r) => r.zoom_moves_applied >= 1],
    ["zoom_moves with one non-object: all ignored", { capture_id: m.plain, trim_end: 1,
      zoom_moves: [{ time: 0.2, x: 0.5, y: 0.5 }, 3] }, (r) => !("style" in r) && !("zoom_moves_applied" in r)],
    ["zoom_moves: a move without y left out, one at 100 s kept but not counted", { capture_id: m.plain, trim_end: 2,
      zoom_moves: [{ time: 0.5, x: 0.5, y: 0.5 }, { time: 100, x: 0.2, y: 0.2 }, { time: 1, x: 0.5 }] }, (r) =>
      r.zoom_moves_applied === 1 && "style" in r],
    ["only a move at 100 s: styled, none applied", { capture_id: m.plain, trim_end: 1,
      zoom_moves: [{ time: 100, x: 0.2, y: 0.2 }] }, (r) => r.zoom_moves_applied === 0 && "style" in r],
    ["captions with saved lines: no transcription", { capture_id: m.captioned, captions: true }, (r, p, f, n, progress) =>
      r.style.caption_lines === 2 && !progress.some((q) => q.message.startsWith("Transcribing"))],
    ["captions on a movie without sound: skipped", { capture_id: m.soundless, captions: true }, (r, p, f, n) =>
      !("style" in r) && n.some((t) => t.startsWith("Captions were skipped: ")) &&
      !n.includes("No speech was found, so there are no captions.")],
    ["caption_language without a model: skipped, naming the languages there are",
      { capture_id: m.spoken, captions: true, caption_language: "de-DE" }, (r, p, f, n) => !("style" in r) &&
      n.includes("Captions were skipped: Speech recognition does not support de-DE. Languages available on this " +
      "computer: en-US.") && !existsSync(config.timelines + "/" + m.spoken + ".json")],
    ["camera false: the bubble hidden", { capture_id: m.camera, camera: false }, (r, p, f) =>
      r.style.camera === "hidden" && greenShare(grab(f), [0, 0, 1, 1]) === 0],
    ["camera_position bottom_left", { capture_id: m.camera, camera_position: "bottom_left" }, (r, p, f) =>
      r.style.camera === "bottomLeft" && greenShare(grab(f), [0, 0.5, 0.5, 1]) > 0.02 &&
      greenShare(grab(f), [0.5, 0, 1, 0.5]) === 0],
    ["camera_position bottomLeft", { capture_id: m.camera, camera_position: "bottomLeft" }, (r) =>
      r.style.camera === "bottomLeft"],
    ["camera_position BottomLeft: where it was recorded", { capture_id: m.camera, camera_position: "BottomLeft" },
      (r, p, f) => r.style.camera === "recorded" && greenShare(grab(f), [0.5, 0, 1, 0.5]) > 0.02],
    ["camera options without a camera track: the note", { capture_id: m.plain, trim_end: 1, camera: false },
      (r, p, f, n) => n.includes("This recording has no separate camera track, so camera options were ignored.")],
    ["camera_size alone without a camera track: no note", { capture_id: m.plain, trim_end: 1, camera_size: 2 },
      (r, p, f, n) => !n.some((t) => t.includes("camera"))],
  ];
  const made = new Set();
  for (const [label, args, holds] of rows) {
    const progress = [];
    const result = await edit(args, progress);
    const r = json(result);
    if (!r.path || made.has(r.path)) fail(label + ": no new capture " + JSON.stringify(r));
    made.add(r.path);
    const p = ffprobe(r.path);
    const n = notes(result);
    const values = progress.map((q) => q.progress);
    check(holds(r, p, r.path, n, progress) && r.capture_id === r.path.split("/").pop() &&
          values.every((v, i) => i === 0 || v >= values[i - 1]) && progress.some((q) => q.progress === 0.1 &&
          q.message === "Exporting\u2026" && q.total === 1), label, { r, n, progress, streams: p.streams.length });
  }

  // A transcription first: stored with the recording, then burned in.
  const progress = [];
  const spoken = await edit({ capture_id: m.spoken, captions: true }, progress);
  const s = json(spoken);
  const sidecar = JSON.parse(readFileSync(config.timelines + "/" + m.spoken + ".json", "utf8"));
  const line = sidecar.captions[0];
  const middle = (line.start + line.end) / 2;
  const burned = grab(s.path, middle), source = grab(history(m.spoken), middle);
  let changed = 0;
  for (let y = Math.floor(burned.height * 0.6); y < burned.height; y += 2)
    for (let x = 0; x < burned.width; x += 2) changed += near(burned.rgb(x, y), source.rgb(x, y), 40) ? 0 : 1;
  check(s.style.caption_lines === sidecar.captions.length && sidecar.captions.length > 0 &&
        progress[0].progress === 0.05 && progress[0].message === "Transcribing on this computer\u2026" && changed > 100,
        "captions on speech: transcribed, stored and burned in", { style: s.style, progress, changed });

  // Refused inputs, and nothing made for them.
  const fake = config.scratch + "/picture.mov";
  copyFileSync(m.png, fake);
  for (const [label, args, message] of [
    ["a GIF", { path: m.gif }, "edit_video works on MP4/MOV recordings; three.gif is not one."],
    ["a PNG named .mov", { path: fake }, "That video has no frames."],
    ["a movie of 0.05 s", { capture_id: m.blink }, /^That video is too short to edit \(0\.0[5-7] s; more than 0\.1 s is needed\)\.$/],
    ["a trim past the end", { capture_id: m.plain, trim_start: 1e300 }, `The trim range is empty (video is ${plainSeconds.toFixed(1)} s).`],
    ["a trim ending before it starts", { capture_id: m.plain, trim_start: 3, trim_end: -2 }, `The trim range is empty (video is ${plainSeconds.toFixed(1)} s).`],
    ["background None", { capture_id: m.plain, background: "None" }, "Unknown background None."],
  ]) {
    const refused = await edit(args);
    const text = errorText(refused);
    check(message instanceof RegExp ? message.test(text) : text === message, "refused: " + label, text);
  }

  // A copy that may not be saved there: refused before anything is edited.
  const historyBefore = listing(config.history).length;
  const unsaved = errorText(await edit({ capture_id: m.plain, trim_end: 1, save_to: config.history }));
  check(unsaved.startsWith("Framelux doesn't save copies into its own folder ") &&
        listing(config.history).length === historyBefore, "save_to refused before the edit", unsaved);

  // The inputs are as they were, but for the captions stored; nothing
  // delivered anywhere the agent did not ask for; no temporary file left.
  const after = hashes();
  const changedFiles = Object.keys(after).filter((f) => after[f] !== before[f]);
  check(changedFiles.length === 0 && existsSync(config.timelines + "/" + m.spoken + ".json") &&
        !existsSync(config.timelines + "/" + m.soundless + ".json"), "inputs, sidecars and companions unchanged",
        changedFiles);
  const targets = spawnSync("xclip", ["-selection", "clipboard", "-o", "-t", "TARGETS"], { encoding: "utf8" }).stdout ?? "";
  check(!targets.includes("uri-list") && helpers.windowsTitled(config.appPid, "Quick Access").length === 0,
        "no clipboard copy, no thumbnail without asking", targets);
  check(same(listing(config.mediaTemp), temporary), "no temporary file left", listing(config.mediaTemp));
}

// CPU seconds the process has used.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

async function abortPhase() {
  const m = config.movies;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const captures = listing(config.history);
  const temporary = listing(config.mediaTemp);
  const controller = new AbortController();
  let engine = false;
  const fallback = setTimeout(() => controller.abort(), 8000);
  const running = client.callTool({ name: "edit_video", arguments: { capture_id: m.long, background: "ocean", shape: "wide" } },
    undefined, { signal: controller.signal, timeout: 240000, onprogress: (p) => {
      // The engine's own share: the export is running.
      if (p.progress > 0.1 && !engine) {
        engine = true;
        controller.abort();
      }
    } });
  let aborted = false;
  try {
    await running;
  } catch {
    aborted = true;
  }
  clearTimeout(fallback);
  const at = Date.now();
  check(aborted && engine, "aborted while the engine ran", { aborted, engine });

  // Idle within a second: at most a tenth of a core over the half second after.
  await sleep(Math.max(0, 1000 - (Date.now() - at)));
  const cpu = cpuSeconds(config.appPid);
  await sleep(500);
  const used = (cpuSeconds(config.appPid) - cpu) / 0.5;
  check(used < 0.1, "idle within 1 s of the abort: " + used.toFixed(2) + " of a core", used);
  check(same(listing(config.history), captures), "no new capture", listing(config.history));
  check(same(listing(config.mediaTemp), temporary), "no temporary file", listing(config.mediaTemp));

  // The session goes on.
  const facts = json(await call("video_info", { capture_id: m.long }));
  check(facts.duration_seconds > 19, "the next call is answered", facts);
}
