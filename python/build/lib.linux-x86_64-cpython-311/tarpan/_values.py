"""Values the native part tells apart by identity."""

#: A cell with no value at all (a member a record of a list of dicts lacks), as opposed to None,
#: which is the Null value.
EMPTY = object()
