// Checks the file layout that the programs' embedding relies on: fixed
// names, the page's script and at most a small first script (start.js, loaded
// before it), one stylesheet, an index.html that loads them by relative or
// root-absolute URLs and has one empty root element.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

function filesUnder(folder, prefix = '') {
  return readdirSync(folder).flatMap((name) => {
    const full = join(folder, name);
    return statSync(full).isDirectory() ? filesUnder(full, `${prefix}${name}/`) : [`${prefix}${name}`];
  });
}

/** The problems found in the built bundle at `folder` (empty when sound). */
export function checkBundleLayout(folder) {
  let files;
  try {
    files = filesUnder(folder);
  } catch {
    return [`no built bundle at ${folder}`];
  }
  const problems = [];
  for (const want of ['index.html', 'app.js', 'app.css']) {
    if (!files.includes(want)) problems.push(`${want} is missing`);
  }
  const scripts = files.filter((f) => f.endsWith('.js'));
  const styles = files.filter((f) => f.endsWith('.css'));
  const unknownScripts = scripts.filter((f) => f !== 'app.js' && f !== 'start.js');
  if (unknownScripts.length > 0) problems.push(`scripts other than app.js and start.js: ${unknownScripts.join(', ')}`);
  if (styles.length !== 1) problems.push(`${styles.length} stylesheets: ${styles.join(', ')}`);
  if (!files.includes('index.html')) return problems;

  const html = readFileSync(join(folder, 'index.html'), 'utf8');
  const expectations = [
    [/<html lang="en">/, 'index.html has no lang "en"'],
    [/<title>Tanglewick<\/title>/, 'index.html has not the title "Tanglewick"'],
    [/<script type="module"[^>]* src="(\.\/|\/)app\.js"/, 'index.html does not load app.js'],
    [/<link rel="stylesheet"[^>]* href="(\.\/|\/)app\.css"/, 'index.html does not load app.css'],
  ];
  for (const [pattern, problem] of expectations) if (!pattern.test(html)) problems.push(problem);
  const firstScript = html.search(/<script src="(\.\/|\/)start\.js"><\/script>/);
  if (files.includes('start.js') !== firstScript >= 0) {
    problems.push('index.html and the bundle disagree on start.js');
  } else if (firstScript >= 0 && firstScript > html.search(/<script type="module"|<link rel="stylesheet"/)) {
    problems.push('index.html loads start.js after the page\'s script or stylesheet');
  }
  const roots = html.match(/<div id="root"><\/div>/g) ?? [];
  if (roots.length !== 1 || /<body>(?![\s]*<div id="root"><\/div>[\s]*<\/body>)/.test(html)) {
    problems.push('index.html has not exactly one empty root element as its body');
  }
  if (/(src|href)="(https?:)?\/\//.test(html)) problems.push('index.html loads from another origin');
  return problems;
}
