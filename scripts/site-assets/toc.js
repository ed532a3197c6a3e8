/* The "On this page" list of pkgdown's pages: a stand-in of our own for
   bootstrap-toc 1.0.1 (the same Toc.init call and markup), which the npm
   registry does not hold. Headings marked data-toc-skip are left out; the
   first level found is the top, the next nests under it. */
window.Toc = {
  init: function (options) {
    var $nav = options.$nav, $headings = options.$scope.filter(function () {
      return this.id && !$(this).is("[data-toc-skip]");
    });
    if (!$nav.length || !$headings.length) return;
    var levels = $headings.map(function () { return +this.tagName[1]; }).get();
    var top = Math.min.apply(null, levels);
    var $list = $('<ul class="nav navbar-nav"></ul>'), $sub = null;
    $headings.each(function (i) {
      var $item = $("<li></li>").append(
        $('<a class="nav-link"></a>').attr("href", "#" + this.id).text($(this).text()));
      if (levels[i] === top) {
        $list.append($item);
        $sub = null;
      } else if (levels[i] === top + 1) {
        var $parent = $list.children("li").last();
        if (!$parent.length) { $list.append($item); return; }
        if (!$sub) $sub = $('<ul class="nav navbar-nav"></ul>').appendTo($parent);
        $sub.append($item);
      }
    });
    $nav.append($list);
  }
};
