// The page that shows single components for their tests; it loads the
// product's stylesheet and the gallery's script.
export const galleryPage = `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Gallery</title><link rel="stylesheet" href="./app.css"></head>
<body><div id="root"></div><script src="./gallery.js"></script></body>
</html>`;
