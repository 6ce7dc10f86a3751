// Builds the front end into what the launcher embeds:
//   node build.mjs [--out <folder>]   the page, one hash-named script and stylesheet, fonts and
//                                     pictures in <folder>/dist, and every file compressed with
//                                     brotli in <folder>/embed with a manifest for cmake/embed.cmake
//   node build.mjs --tests [--out <folder>]
//                                     the DOM-free modules' tests, bundled for node's test runner
//                                     into <folder>/test
// The default folder is build/web beside this project.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import * as esbuild from 'esbuild';
import { bedrockFrames } from './tools/bedrock.mjs';
import { soundFiles } from './tools/synth-sounds.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const out = path.resolve(option('--out') ?? path.join(here, '..', 'build', 'web'));

// The application's version, as the core declares it, shown on the settings page.
const APP_VERSION = /kAppVersion\s*=\s*"([^"]+)"/.exec(
  fs.readFileSync(path.join(here, '..', 'src', 'core', 'app_config.h'), 'utf8'))?.[1];
if (!APP_VERSION) throw new Error('the application version is missing from src/core/app_config.h');
const DEFINES = { __APP_VERSION__: JSON.stringify(APP_VERSION) };

// The script bundle may not grow past this (bytes).
const SCRIPT_BUDGET = 850 * 1024;

const CONTENT_TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.jpg': 'image/jpeg', '.ttf': 'font/ttf', '.otf': 'font/otf',
  '.woff': 'font/woff', '.woff2': 'font/woff2', '.ogg': 'audio/ogg', '.txt': 'text/plain',
};

function contentType(file) {
  return CONTENT_TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
}

function fresh(folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
}

function filesBelow(folder) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...filesBelow(full));
    else if (entry.isFile()) found.push(full);
  }
  return found.sort();
}

async function buildTests() {
  const target = path.join(out, 'test');
  fresh(target);
  const tests = fs.readdirSync(path.join(here, 'test')).filter((f) => f.endsWith('.test.ts'));
  await esbuild.build({
    entryPoints: tests.map((f) => path.join(here, 'test', f)),
    bundle: true, platform: 'node', format: 'esm', target: 'node20', outdir: target,
    outExtension: { '.js': '.mjs' }, logLevel: 'warning', define: DEFINES,
  });
  console.log(`front-end tests: ${tests.length} files in ${target}`);
}

async function bundle(dist) {
  const assets = path.join(dist, 'assets');
  const script = await esbuild.build({
    entryPoints: { index: path.join(here, 'src', 'main.ts') },
    bundle: true, format: 'esm', target: 'es2022', minify: true, legalComments: 'none', charset: 'utf8',
    outdir: assets, entryNames: '[name]-[hash]', metafile: true, logLevel: 'warning', define: DEFINES,
    // What the first page does not need (the 3D figure's library) is a module of its own, imported
    // when first used.
    splitting: true, chunkNames: 'part-[hash]',
  });
  // The page's first script, a classic one run while the main script loads (src/boot.ts).
  const boot = await esbuild.build({
    entryPoints: { boot: path.join(here, 'src', 'boot.ts') },
    bundle: true, format: 'iife', target: 'es2022', minify: true, legalComments: 'none', charset: 'utf8',
    outdir: assets, entryNames: '[name]-[hash]', metafile: true, logLevel: 'warning', define: DEFINES,
  });
  const style = await esbuild.build({
    entryPoints: { index: path.join(here, 'src', 'styles', 'index.css') },
    bundle: true, minify: true, charset: 'utf8', outdir: assets, entryNames: '[name]-[hash]',
    external: ['/assets/*'], metafile: true, logLevel: 'warning',
  });
  const named = (result, ext) => {
    const file = Object.entries(result.metafile.outputs)
      .find(([f, output]) => f.endsWith(ext) && (ext !== '.js' || output.entryPoint))[0];
    return '/assets/' + path.basename(file);
  };
  return { boot: named(boot, '.js'), script: named(script, '.js'), style: named(style, '.css'), metafile: script.metafile };
}

function copyFonts(assets) {
  const fonts = [
    ['@fontsource/montserrat', 'montserrat-latin-400-normal.woff2', 'VelmoraUI-Regular.woff2', 'VelmoraUI-LICENSE.txt'],
    ['@fontsource/pixelify-sans', 'pixelify-sans-latin-400-normal.woff2', 'VelmoraPixel-Regular.woff2',
      'VelmoraPixel-LICENSE.txt'],
    ['@fontsource/tiny5', 'tiny5-latin-400-normal.woff2', 'VelmoraIngame-Regular.woff2', 'VelmoraIngame-LICENSE.txt'],
  ];
  for (const [pkg, file, name, licence] of fonts) {
    const base = path.join(here, 'node_modules', pkg);
    fs.copyFileSync(path.join(base, 'files', file), path.join(assets, name));
    fs.copyFileSync(path.join(base, 'LICENSE'), path.join(assets, licence));
  }
}

// The built-in music and the update sound, synthesised here rather than kept as files, each
// with its playable module (src/audio/playable.ts).
function writeSounds(assets) {
  for (const [name, bytes] of soundFiles()) {
    const file = path.join(assets, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
    // The page plays sounds from data: addresses; this module hands one over when imported.
    fs.writeFileSync(`${file}.js`, `export default "data:audio/ogg;base64,${Buffer.from(bytes).toString('base64')}";\n`);
  }
}

function writeBedrock(assets) {
  const folder = path.join(assets, 'bedrock');
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, svg] of bedrockFrames()) fs.writeFileSync(path.join(folder, name), svg);
}

// Every file once, keyed by its path with a leading "/"; files with the same bytes share one
// compressed body.
function embed(dist, embedFolder, scripts) {
  fresh(embedFolder);
  const bodies = new Map();
  const lines = [];
  for (const file of filesBelow(dist)) {
    const bytes = fs.readFileSync(file);
    const key = '/' + path.relative(dist, file).split(path.sep).join('/');
    if (/[\t\n"\\]/.test(key)) throw new Error(`file name cannot be embedded: ${key}`);
    const digest = createHash('sha256').update(bytes).digest('hex');
    let body = bodies.get(digest);
    if (!body) {
      body = `body-${bodies.size}.br`;
      bodies.set(digest, body);
      const compressed = brotliCompressSync(bytes, {
        params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length },
      });
      fs.writeFileSync(path.join(embedFolder, body), compressed);
    }
    lines.push(['file', key, contentType(file), body, String(bytes.length)].join('\t'));
  }
  for (const script of scripts) {
    const digest = createHash('sha256').update(fs.readFileSync(path.join(dist, script))).digest('base64');
    lines.push(['script-hash', `'sha256-${digest}'`].join('\t'));
  }
  fs.writeFileSync(path.join(embedFolder, 'manifest.tsv'), lines.join('\n') + '\n');
  return { files: lines.length - scripts.length, bodies: bodies.size };
}

async function buildPage() {
  const dist = path.join(out, 'dist');
  fresh(dist);
  const assets = path.join(dist, 'assets');
  fs.cpSync(path.join(here, 'assets'), assets, { recursive: true });
  const { boot, script, style, metafile } = await bundle(dist);
  const scriptBytes = fs.statSync(path.join(dist, script)).size;
  const bootBytes = fs.statSync(path.join(dist, boot)).size;
  if (scriptBytes > SCRIPT_BUDGET) {
    throw new Error(`the script bundle has ${scriptBytes} bytes, over its budget of ${SCRIPT_BUDGET}`);
  }
  copyFonts(assets);
  writeBedrock(assets);
  writeSounds(assets);
  const page = fs.readFileSync(path.join(here, 'index.html'), 'utf8')
    .replaceAll('%BOOT%', boot).replaceAll('%SCRIPT%', script).replaceAll('%STYLE%', style);
  fs.writeFileSync(path.join(dist, 'index.html'), page);
  fs.writeFileSync(path.join(out, 'bundle.json'), JSON.stringify({ boot, script, style, scriptBytes, bootBytes,
    inputs: Object.fromEntries(Object.entries(metafile.inputs).map(([k, v]) => [k, v.bytes])) }, null, 1));
  // Every script the page may load (the bundle and the sound modules it imports) gets its hash.
  const scripts = filesBelow(dist).filter((f) => f.endsWith('.js')).map((f) => path.relative(dist, f).split(path.sep).join('/'));
  const counts = embed(dist, path.join(out, 'embed'), scripts);
  console.log(`front end: ${counts.files} files (${counts.bodies} bodies), script ${scriptBytes} bytes`);
}

try {
  if (args.includes('--tests')) await buildTests();
  else await buildPage();
} catch (error) {
  console.error(`front-end build failed: ${error.message ?? error}`);
  process.exit(1);
}
