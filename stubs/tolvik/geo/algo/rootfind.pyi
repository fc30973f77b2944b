"""1D root-finding methods: bisection, secant, Illinois."""

def bisect(f, lo, hi, tol, max_iter):
    """Bisection root-finding.

    :param f: Function of one float.
    :param lo: Lower end of the bracket.
    :param hi: Upper end of the bracket.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum iterations.
    :returns: ``(root, status_string, iteration_count)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def bracket_grid(f, heading, max_deflection):
    """7-sample angular grid search with linear interpolation.

    :param f: Function of one float.
    :param heading: Centre of the search.
    :param max_deflection: Largest offset from the heading that is sampled.
    :returns: ``(root, status_string, sample_count)``.
    """

def solve_secant(f, x0, x1, tol, max_iter):
    """Secant root-finding.

    :param f: Function of one float.
    :param x0: First estimate.
    :param x1: Second estimate.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum iterations.
    :returns: ``(root, status_string, iteration_count)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def solve_illinois(f, lo, hi, tol, max_iter):
    """Illinois (safeguarded false-position) root-finding.

    :param f: Function of one float.
    :param lo: Lower end of the bracket.
    :param hi: Upper end of the bracket.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum iterations.
    :returns: ``(root, status_string, iteration_count)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def bisect_tracked(f, lo, hi, tol, max_iter):
    """Tracked bisection root-finding.

    :param f: Function of one float.
    :param lo: Lower end of the bracket.
    :param hi: Upper end of the bracket.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum number of iterations.
    :returns: ``(root, status_string, iteration_count, history)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def solve_secant_tracked(f, x0, x1, tol, max_iter):
    """Tracked secant method root-finding.

    :param f: Function of one float.
    :param x0: First estimate.
    :param x1: Second estimate.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum number of iterations.
    :returns: ``(root, status_string, iteration_count, history)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def solve_illinois_tracked(f, lo, hi, tol, max_iter):
    """Tracked Illinois method root-finding.

    :param f: Function of one float.
    :param lo: Lower end of the bracket.
    :param hi: Upper end of the bracket.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum number of iterations.
    :returns: ``(root, status_string, iteration_count, history)``.
    :raises ValueError: When max_iter exceeds its limit.
    """
