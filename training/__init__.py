"""Training pipeline of the voice network (run its scripts as `python3 -m training.<module>`)."""
