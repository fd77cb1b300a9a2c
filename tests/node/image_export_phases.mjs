// The "combine" and "export" phases of the image tools' end-to-end run:
// combine_images and export_captures through the official MCP client,
// with fixtures made here (ImageMagick, ffmpeg, img2pdf) and every output
// read back by independent tools: ImageMagick, pdfinfo, Python's zipfile,
// sha256sum. Each phase takes the connected client and the run's settings
// and fails the run at its first failed check.

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync, symlinkSync, lstatSync, statSync } from "node:fs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const run = (program, args, options = {}) => execFileSync(program, args, { encoding: "utf8", ...options });
const identify = (file) => run("identify", ["-format", "%w %h %m", file + "[0]"]).trim().split(" ");
const alpha = (file, x, y) =>
  run("convert", [file, "-crop", `1x1+${x}+${y}`, "-format", "%[fx:int(255*a)]", "info:"]).trim();
const sha = (file) => run("sha256sum", [file]).split(" ")[0];
// The names in an archive, in order, once Python's zipfile has checked every CRC.
const zipListing = (file) => run("python3", ["-c", `import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print("|".join(i.filename for i in z.infolist()))`, file]).trim();
const sameBytes = (a, b) => Buffer.compare(readFileSync(a), readFileSync(b)) === 0;

// Every entry under a folder with its hash (links as links), for "nothing changed".
function tree(folder) {
  if (!existsSync(folder)) return [];
  return run("find", [folder, "-mindepth", "1", "-printf", "%P %y %l\n"]).trim().split("\n").filter(Boolean).sort()
    .map((line) => (line.split(" ")[1] === "f" ? line + " " + sha(folder + "/" + line.split(" ")[0]) : line));
}

// A picture made by convert, without the gamma and chromaticity chunks it
// adds by default: those tag the pixels as other than sRGB, and Framelux
// converts such pictures to sRGB (convert does not).
const png = (args) => run("convert", [...args.slice(0, -1), "-define", "png:exclude-chunks=gAMA,cHRM,bKGD", args[args.length - 1]]);

// What the fixtures folder holds, made once for both phases.
function makeFixtures(scratch) {
  const dir = scratch + "/export-in";
  if (existsSync(dir + "/three.pdf")) return dir;
  mkdirSync(dir + "/a", { recursive: true });
  mkdirSync(dir + "/b", { recursive: true });
  png(["-size", "800x600", "xc:#D03020", dir + "/big.png"]);
  png(["-size", "400x300", "xc:#2040C0", dir + "/small.png"]);
  png(["-size", "1600x1000", "gradient:#FF0000-#0000FF", dir + "/wide.png"]);
  png(["-size", "640x480", "xc:#20A040", dir + "/photo.jpeg"]);
  png(["-size", "1000x500", "xc:#A0A020", dir + "/Snap.JPG"]);
  png(["-size", "120x90", "xc:none", "-fill", "#FF000080", "-draw", "rectangle 10,10 60,60", dir + "/clear.png"]);
  png(["-size", "30x20", "xc:red", dir + "/a/same.png"]);
  png(["-size", "40x30", "xc:blue", dir + "/b/same.png"]);
  run("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1", "-pix_fmt", "yuv420p",
                 dir + "/clip.mp4"]);
  run("convert", ["-delay", "20", "-size", "50x40", "xc:red", "xc:blue", dir + "/loop.gif"]);
  run("img2pdf", [dir + "/big.png", dir + "/small.png", dir + "/photo.jpeg", "-o", dir + "/three.pdf"]);
  run("cp", [dir + "/three.pdf", dir + "/upper.PDF"]);
  writeFileSync(dir + "/autostart.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c true\n");
  return dir;
}

export async function combinePhase(client, config, answer) {
  const dir = makeFixtures(config.scratch);
  const call = (args) => client.callTool({ name: "combine_images", arguments: args });
  const captures = () => readdirSync(config.history).filter((n) => !n.startsWith(".")).sort();
  const big = dir + "/big.png", small = dir + "/small.png";

  // The reference: convert's own vertical join with a 24 px white spacer.
  const reference = config.scratch + "/combine-reference.png";
  run("convert", [big, "(", "-size", "800x24", "xc:white", ")", small, "-background", "white", "-gravity", "center",
                  "-append", reference]);
  const first = json(await call({ captures: [big, small] }));
  let ae = "";
  try {
    run("compare", ["-metric", "AE", first.path, reference, "null:"], { stdio: "pipe" });
    ae = "0";
  } catch (error) {
    ae = String(error.stderr);
  }
  check(first.width === 800 && first.height === 924 && ae === "0", "combine: 800x600 + 400x300 is convert's join, AE 0",
        { first, ae });

  for (const [label, args, want] of [
    ["horizontal, spacing 0", { direction: "horizontal", spacing: 0 }, ["1200", "600", "PNG"]],
    ["\"Horizontal\" stacks vertically", { direction: "Horizontal" }, ["800", "924", "PNG"]],
    ["spacing \"10\"", { spacing: "10" }, ["800", "910", "PNG"]],
    ["format jpg", { format: "jpg" }, ["800", "924", "JPEG"]],
    ["save replace is a new capture", { save: "replace" }, ["800", "924", "PNG"]],
  ]) {
    const made = json(await call({ captures: [big, small], ...args }));
    check(JSON.stringify(identify(made.path)) === JSON.stringify(want) && made.path.startsWith(config.history + "/"),
          "combine: " + label, { made, got: identify(made.path) });
  }
  const clear = json(await call({ captures: [big, small], fill: "TRANSPARENT" }));
  check(alpha(clear.path, 10, 610) === "0" && alpha(clear.path, 10, 10) === "255", "combine: \"TRANSPARENT\" leaves the gap clear");
  const withPdf = json(await call({ captures: [big, dir + "/upper.PDF"], spacing: 0 }));
  // img2pdf made its first page 600 x 450 points: 1200 x 900 pixels at 2x.
  check(withPdf.width === 1200 && withPdf.height === 600 + 900, "combine: a .PDF item is its first page at 2x", withPdf);

  const fifteen = Array.from({ length: 15 }, () => small);
  const many = await call({ captures: fifteen, spacing: 0 });
  const manyJSON = json(many);
  const notes = many.content.filter((c) => c.type === "text").map((c) => c.text).join("\n");
  check(manyJSON.height === 3600 && notes.includes("Only the first 12 captures were combined."),
        "combine: 15 items join the first 12, with a note", { manyJSON, notes });

  const before = captures();
  for (const [args, message] of [
    [{ captures: [big] }, "Pass at least two `captures` (ids or paths)."],
    [{ captures: big }, "Pass at least two `captures` (ids or paths)."],
    [{ captures: [big, dir + "/clip.mp4"] }, "Could not read clip.mp4 as an image."],
    [{ captures: [big, big], spacing: 1e300 }, "The combined image would be 800 × 1e+300 pixels; at most 20000 on a side."],
  ]) check(errorText(await call(args)) === message, "combine refuses: " + message);
  // Another session's capture, refused at the prompt.
  const asking = call({ captures: [big, "Shot.png"] });
  await answer("deny");
  const denied = await asking;
  check(denied.isError && /Shot\.png/.test(errorText(denied)), "combine: a refused capture fails the call", errorText(denied));
  check(JSON.stringify(captures()) === JSON.stringify(before), "combine: refusals store nothing");
}

export async function exportPhase(client, config) {
  const dir = makeFixtures(config.scratch);
  const out = config.scratch + "/export-out";
  const call = (args) => client.callTool({ name: "export_captures", arguments: args });
  const f = (name) => dir + "/" + name;

  // ---- files
  const originals = [f("big.png"), f("photo.jpeg"), f("Snap.JPG"), f("clip.mp4"), f("loop.gif"), f("three.pdf")];
  const copies = await call({ captures: originals, destination: out + "/copies" });
  const copied = json(copies);
  check(copied.count === 6 && copied.as === "files" &&
        copied.written.every((p, i) => p === out + "/copies/" + originals[i].split("/").pop() && sha(p) === sha(originals[i])),
        "files: original without max_width are sha256-identical copies", copied);
  const png = json(await call({ captures: [f("photo.jpeg"), f("clip.mp4"), f("loop.gif")], format: "png",
                                destination: out + "/png" }));
  check(identify(out + "/png/photo.png")[2] === "PNG" && sameBytes(out + "/png/clip.mp4", f("clip.mp4")) &&
        sameBytes(out + "/png/loop.gif", f("loop.gif")), "files: png converts images, copies the MP4 and GIF", png);
  json(await call({ captures: [f("wide.png")], max_width: 800, destination: out + "/small" }));
  check(identify(out + "/small/wide.png").join(" ") === "800 500 PNG", "files: max_width 800 on 1600x1000 is 800x500");
  json(await call({ captures: [f("clear.png")], format: "jpg", destination: out + "/jpg" }));
  const corner = run("convert", [out + "/jpg/clear.jpg", "-crop", "1x1+2+2", "-format", "%[fx:int(255*r)] %[fx:int(255*g)]", "info:"]);
  check(identify(out + "/jpg/clear.jpg")[2] === "JPEG" && corner.split(" ").every((v) => +v >= 245),
        "files: jpg over transparency is white", corner);
  json(await call({ captures: [f("Snap.JPG")], max_width: 500, destination: out + "/upper" }));
  check(identify(out + "/upper/Snap.JPG").join(" ") === "500 250 JPEG", "files: .JPG with max_width stays JPEG");
  const numbered = json(await call({ captures: [f("a/same.png"), f("b/same.png")], destination: out + "/same" }));
  check(JSON.stringify(numbered.written) === JSON.stringify([out + "/same/same.png", out + "/same/same (2).png"]),
        "files: the same base name takes (2)", numbered);
  const replaced = json(await call({ captures: [f("a/same.png"), f("b/same.png")], destination: out + "/over", overwrite: true }));
  check(replaced.written.length === 2 && replaced.written[0] === replaced.written[1] &&
        sha(replaced.written[0]) === sha(f("b/same.png")), "files: with overwrite the second replaces the first", replaced);

  // ---- pdf
  const pdfDir = out + "/pdf";
  mkdirSync(pdfDir, { recursive: true });
  const pages = (file) => +/Pages:\s+(\d+)/.exec(run("pdfinfo", [file]))[1];
  const asPdf = await call({ captures: [f("big.png"), f("clip.mp4"), f("photo.jpeg")], as: "pdf", destination: pdfDir });
  const pdf = json(asPdf);
  const sizes = run("pdfinfo", ["-f", "1", "-l", "2", pdf.written[0]]);
  check(pdf.count === 1 && pdf.written[0] === pdfDir + "/Framelux captures.pdf" && pages(pdf.written[0]) === 2 &&
        sizes.includes("800 x 600 pts") && sizes.includes("640 x 480 pts"),
        "pdf: 3 captures with a movie make 2 pages at pixel sizes", { pdf, sizes });
  const taken = json(await call({ captures: [f("big.png")], as: "pdf", destination: pdfDir }));
  check(taken.written[0] === pdfDir + "/Framelux captures (2).pdf", "pdf: a taken name takes (2)", taken);
  const deep = json(await call({ captures: [f("three.pdf")], as: "pdf", destination: pdfDir + "/new/deeper/book.pdf" }));
  check(deep.written[0] === pdfDir + "/new/deeper/book.pdf" && pages(deep.written[0]) === 1, "pdf: missing parents are made", deep);
  const txt = json(await call({ captures: [f("big.png")], as: "pdf", destination: pdfDir + "/notes.txt" }));
  check(txt.written[0] === pdfDir + "/notes.txt.pdf", "pdf: .txt gets .pdf added", txt);
  const upper = await call({ captures: [f("big.png")], as: "PDF", destination: out + "/PDF" });
  check(json(upper).as === "PDF" && json(upper).written[0] === out + "/PDF/big.png", "pdf: \"PDF\" exports files",
        json(upper));

  // ---- zip
  const zipDir = out + "/zip";
  const zipped = json(await call({ captures: [f("big.png"), f("clip.mp4"), f("a/same.png"), f("b/same.png")], as: "zip",
                                   destination: zipDir + "/shots.zip" }));
  const listing = zipListing(zipped.written[0]);
  check(listing === "Framelux captures/|Framelux captures/big.png|Framelux captures/clip.mp4|Framelux captures/same.png|" +
        "Framelux captures/same (2).png", "zip: one folder with every file, CRCs good", listing);
  const again = json(await call({ captures: [f("loop.gif")], as: "zip", destination: zipDir + "/shots.zip", overwrite: true }));
  const relisted = zipListing(again.written[0]);
  check(again.written[0] === zipDir + "/shots.zip" && relisted === "Framelux captures/|Framelux captures/loop.gif" &&
        JSON.stringify(readdirSync(zipDir)) === JSON.stringify(["shots.zip"]), "zip: overwrite replaces, nothing beside it", relisted);

  // ---- refusals: their sentence, the destination tree unchanged.
  const dest = out + "/guarded";
  mkdirSync(dest + "/big.png", { recursive: true }); // a folder where a file would go
  writeFileSync(dest + "/file.txt", "mine");
  symlinkSync(dir + "/big.png", dest + "/link.pdf");
  execFileSync("mkfifo", [dir + "/fifo.png"]);
  const before = tree(dest);
  const many = Array.from({ length: 501 }, () => f("big.png"));
  for (const [args, message] of [
    [{ captures: [f("big.png")], destination: dest + "/file.txt" },
     dest + "/file.txt is a file. `destination` names a folder when exporting files."],
    [{ captures: [f("big.png")], destination: dest + "/link.pdf", as: "pdf", overwrite: true },
     "`destination` can't pass through a symbolic link: " + dest + "/link.pdf is one. Name the folder it stands for."],
    [{ captures: [f("big.png")], destination: dest, overwrite: true },
     "Won't overwrite " + dest + "/big.png: only a regular file that holds what its name says is replaced."],
    [{ captures: [f("big.png")], destination: "/" }, (text) => text.startsWith("`destination` must lie inside your home folder") && text.endsWith("; / does not.")],
    [{ captures: [f("big.png")], destination: "exports" },
     "`destination` must be an absolute path (or start with \"~/\"): \u201Cexports\u201D."],
    [{ captures: [f("big.png")], destination: config.dataFolder + "/exports" },
     "Framelux doesn't save copies into its own folder " + config.dataFolder + ". Choose another place."],
    [{ captures: [f("big.png")], destination: dest + "/two\nlines" },
     "`destination` can't contain line breaks or other control characters."],
    [{ captures: [f("big.png")], destination: dest, max_width: "NaN" }, "`max_width` must be a finite number, not \u201CNaN\u201D."],
    [{ captures: [f("big.png")], destination: dest, max_width: 1e300 }, "`max_width` must be a number of pixels from 16 to 100000."],
    [{ captures: [f("big.png")], destination: dest, max_width: 15 }, "`max_width` must be a number of pixels from 16 to 100000."],
    [{ captures: [f("big.png")], destination: dest, format: "png/../../x" },
     "Unknown `format` “png/../../x”. Use original, png, jpg, heic or webp."],
    [{ captures: many, destination: dest }, "Pass at most 500 `captures` at a time; this call has 501."],
    [{ captures: [f("big.png"), f("fifo.png")], destination: dest }, "File not found: " + f("fifo.png")],
    [{ captures: [f("big.png"), dir + "/a"], destination: dest }, "File not found: " + dir + "/a"],
    [{ captures: [f("autostart.desktop")], destination: dest },
     "autostart.desktop is not an image, PDF, movie or GIF file; only those are exported."],
    [{ captures: [f("clip.mp4"), f("loop.gif")], as: "pdf", destination: dest }, "A PDF can only hold images."],
  ]) {
    const refused = await call(args);
    const as = typeof message === "function" ? message : (text) => text === message;
    const label = typeof message === "function" ? JSON.stringify(args.destination) : message.split("\n")[0];
    check(as(errorText(refused)), "export refuses: " + label, errorText(refused));
    if (JSON.stringify(tree(dest)) !== JSON.stringify(before)) fail("export refusal changed the destination: " + label);
  }
  check(!existsSync(config.dataFolder + "/exports") && lstatSync(dest + "/link.pdf").isSymbolicLink() &&
        statSync(f("big.png")).size > 0, "export: refusals wrote nothing anywhere");
}
